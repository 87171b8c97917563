#pragma once

// Small helpers over XCB shared by the capture and input code.

#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace kivo::xcb {

struct ReplyFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, ReplyFree>;

struct ConnectionClose {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionClose>;

// Opens $DISPLAY; throws CaptureError with a sentence when it cannot.
Connection connect(int* screenNumber = nullptr);
xcb_screen_t* screenOf(xcb_connection_t* c, int screenNumber);

// The application's own X connection, on which windows get their events
// through the application's event filters; null without an X display.
xcb_connection_t* applicationConnection();
// The screen $DISPLAY names (0 when it names none).
int defaultScreenNumber();

xcb_atom_t atom(xcb_connection_t* c, const char* name);
// A property's raw bytes ("" when absent).
std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                     uint32_t maxLongs = 4096);

}  // namespace kivo::xcb
