// Launch to the window on screen: starts a program, watches the X server for
// the map of a top-level window of the given title, and prints the time from
// the start to that map. The program is then stopped by its PID; the CPU it
// used until then (all its threads) is printed too, a figure a loaded machine
// disturbs less than the wall time.
//   bench_StartBench <title> <program> [args...]
// prints "ms=<milliseconds>" and "cpu_ms=<milliseconds>"
// Run by bench/bench-start.sh on a private display without a window manager,
// where top-level windows are the root's children.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

extern char** environ;

namespace {

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::string titleOf(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    if (!r) return {};
    std::string title(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return title;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_StartBench <title> <program> [args...]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t selected = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* e = xcb_request_check(c, selected)) {
        std::free(e);
        std::fprintf(stderr, "cannot watch the root window\n");
        return 1;
    }

    pid_t pid = 0;
    const double start = nowMs();
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[2]);
        return 1;
    }
    double mapped = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool isMap = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        xcb_window_t w = isMap ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
        std::free(event);
        if (isMap && titleOf(c, w) == wanted) {
            mapped = nowMs();
            break;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    xcb_disconnect(c);
    if (mapped < 0) {
        std::fprintf(stderr, "the window never appeared\n");
        return 1;
    }
    std::printf("ms=%.1f\n", mapped - start);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    std::printf("cpu_ms=%.1f\n", ms(usage.ru_utime) + ms(usage.ru_stime));
    return 0;
}
