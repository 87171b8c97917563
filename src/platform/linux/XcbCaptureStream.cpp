#include "platform/linux/XcbCaptureStream.h"

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/UserText.h"
#include "platform/linux/Xcb.h"

namespace kivo {

std::unique_ptr<CaptureStream> CaptureStream::create() {
    return std::make_unique<XcbCaptureStream>();
}

namespace {

// A picture kept from tick to tick, and what of it no longer matches the
// screen: only that part is grabbed again.
struct KeptPicture {
    // A region of more pieces than this is grabbed whole.
    static constexpr int kMaxStalePieces = 64;

    QRegion stale;
    bool whole = true;  // nothing of it can be trusted

    void invalidate(const QRegion& changed) {
        if (whole) return;
        stale += changed;
        if (stale.rectCount() > kMaxStalePieces) invalidateAll();
    }
    void invalidateAll() {
        whole = true;
        stale = QRegion();
    }
    void refreshed() {
        whole = false;
        stale = QRegion();
    }
};

// A few frame buffers handed out round robin; a buffer is reused only when no
// consumer holds it any more, so a slow encoder never sees its frame change.
// Each keeps its last picture and learns what changed on screen since.
class FramePool {
public:
    struct Entry {
        VideoFrame frame;
        KeptPicture kept;
    };

    Entry& acquire(int width, int height) {
        if (width != width_ || height != height_) {
            entries_.clear();
            width_ = width;
            height_ = height;
        }
        for (auto& entry : entries_) {
            if (entry.frame.pixels.use_count() == 1) return entry;
        }
        Entry fresh{VideoFrame::allocate(width, height), {}};
        if (entries_.size() < kMaxPooled) return entries_.emplace_back(std::move(fresh));
        loose_ = std::move(fresh);  // every buffer is held: one of its own, grabbed whole
        return loose_;
    }

    void invalidate(const QRegion& changed) {
        for (auto& entry : entries_) entry.kept.invalidate(changed);
    }
    void invalidateAll() {
        for (auto& entry : entries_) entry.kept.invalidateAll();
    }

private:
    // Enough for every frame the recorder's and the writer's queues may hold
    // when the encoder falls behind: a fresh buffer costs a zeroed 8 MB and
    // its page faults on every frame of a backlog.
    static constexpr size_t kMaxPooled = 16;
    int width_ = 0;
    int height_ = 0;
    std::vector<Entry> entries_;
    Entry loose_;
};

// One System V shared memory segment attached to the X server.
class ShmSegment {
public:
    explicit ShmSegment(xcb_connection_t* c) : c_(c) {}
    ~ShmSegment() { release(); }

    // Makes sure the segment holds at least bytes; false when SHM fails.
    bool reserve(size_t bytes) {
        if (bytes <= size_ && data_) return true;
        release();
        int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* data = shmat(id, nullptr, 0);
        shmctl(id, IPC_RMID, nullptr);  // removed once both sides detach
        if (data == reinterpret_cast<void*>(-1)) return false;
        seg_ = xcb_generate_id(c_);
        xcb::Reply<xcb_generic_error_t> error(xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, id, 0)));
        if (error) {
            shmdt(data);
            return false;
        }
        data_ = static_cast<uint8_t*>(data);
        size_ = bytes;
        return true;
    }

    // Grabs a rectangle of a drawable as 32-bit pixels; nullptr on failure.
    // The protocol carries 16-bit coordinates: a rectangle beyond them is
    // refused rather than wrapped onto another place.
    const uint8_t* grab(xcb_drawable_t drawable, int x, int y, int w, int h) {
        if (w <= 0 || h <= 0 || w > UINT16_MAX || h > UINT16_MAX) return nullptr;
        if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) return nullptr;
        if (!reserve(size_t(w) * size_t(h) * 4)) return nullptr;
        xcb_generic_error_t* error = nullptr;
        xcb::Reply<xcb_shm_get_image_reply_t> r(
            xcb_shm_get_image_reply(c_,
                                    xcb_shm_get_image(c_, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h),
                                                      ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
                                    &error));
        xcb::Reply<xcb_generic_error_t> owned(error);
        if (!r || error) return nullptr;
        return data_;
    }

private:
    void release() {
        if (!data_) return;
        xcb_shm_detach(c_, seg_);
        shmdt(data_);
        data_ = nullptr;
        size_ = 0;
    }

    xcb_connection_t* c_;
    xcb_shm_seg_t seg_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct TopLevel {
    xcb_window_t id = 0;
    QRect frame;  // outer rectangle, border included, in root coordinates
    int border = 0;
    uint8_t depth = 24;
};

// Copies a w x h block of 32-bit pixels. Opaque sources get alpha 255; sources
// with an alpha channel (depth 32) are blended over what is there.
void blit(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int w, int h, bool blend) {
    // Four pixels at a time for the opaque copy: a whole display passes
    // through here every tick.
    using Pixels4 = uint32_t __attribute__((vector_size(16)));
    const Pixels4 opaque = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    for (int y = 0; y < h; ++y) {
        auto* s = reinterpret_cast<const uint32_t*>(src + size_t(y) * srcStride);
        auto* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
        if (!blend) {
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                Pixels4 v;
                std::memcpy(&v, s + x, sizeof v);
                v |= opaque;
                std::memcpy(d + x, &v, sizeof v);
            }
            for (; x < w; ++x) d[x] = s[x] | 0xFF000000u;
            continue;
        }
        for (int x = 0; x < w; ++x) {
            uint32_t sp = s[x];
            uint32_t a = sp >> 24;
            if (a == 255) {
                d[x] = sp;
            } else if (a != 0) {
                uint32_t dp = d[x];
                uint32_t inv = 255 - a;
                uint32_t rb = (((dp & 0x00FF00FFu) * inv + 0x00800080u) >> 8) & 0x00FF00FFu;
                uint32_t g = (((dp & 0x0000FF00u) * inv + 0x00008000u) >> 8) & 0x0000FF00u;
                d[x] = (sp + rb + g) | 0xFF000000u;
            }
        }
    }
}

// Copies the parts of a grabbed block that lie inside a window's shape. The
// block covers `grabbed`, the shape's rectangles and the destination `area`
// are in one coordinate space. A window's pixmap still holds whatever was
// there before the window took its shape (often an old picture of the
// screen), and the screen never shows it: neither may the frames.
void blitShaped(const uint8_t* px, QRect grabbed, const std::vector<QRect>& shape, uint8_t* dst, int stride, QRect area,
                bool blend) {
    for (const QRect& part : shape) {
        QRect r = part.intersected(grabbed).intersected(area);
        if (r.isEmpty()) continue;
        blit(px + (size_t(r.y() - grabbed.y()) * grabbed.width() + (r.x() - grabbed.x())) * 4, grabbed.width() * 4,
             dst + size_t(r.y() - area.y()) * stride + size_t(r.x() - area.x()) * 4, stride, r.width(), r.height(),
             blend);
    }
}

// A window's bounding shape (what of it the screen shows), asked for without
// waiting so that several windows share one round trip.
class ShapeQuery {
public:
    ShapeQuery(xcb_connection_t* c, xcb_window_t window) : c_(c) {
        xcb_xfixes_region_t region = xcb_generate_id(c);
        xcb_xfixes_create_region_from_window(c, region, window, XCB_SHAPE_SK_BOUNDING);
        cookie_ = xcb_xfixes_fetch_region(c, region);
        xcb_xfixes_destroy_region(c, region);
    }

    // The shape's rectangles relative to the window's origin (inside its
    // border), moved by offset; nullopt when the window is gone.
    std::optional<std::vector<QRect>> rectangles(QPoint offset) {
        xcb::Reply<xcb_xfixes_fetch_region_reply_t> r(xcb_xfixes_fetch_region_reply(c_, cookie_, nullptr));
        if (!r) return std::nullopt;
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(r.get());
        int count = xcb_xfixes_fetch_region_rectangles_length(r.get());
        std::vector<QRect> result;
        result.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            result.emplace_back(rects[i].x + offset.x(), rects[i].y + offset.y(), rects[i].width, rects[i].height);
        }
        return result;
    }

private:
    xcb_connection_t* c_;
    xcb_xfixes_fetch_region_cookie_t cookie_;
};

}  // namespace

struct XcbCaptureStream::Session {
    xcb::Connection conn;
    xcb_screen_t* screen = nullptr;
    ContentFilter filter;
    CaptureConfiguration config;
    FrameHandler onFrame;
    StopHandler onStop;
    std::unique_ptr<ShmSegment> shm;
    FramePool pool;
    xcb_damage_damage_t damage = 0;
    xcb_drawable_t damaged = 0;  // the drawable the damage object watches
    uint8_t damageEvent = 0;
    uint8_t randrEvent = 0;
    // Kind::window: the captured window's pixmap, named again after a resize.
    xcb_pixmap_t windowPixmap = 0;
    QSize windowSize;  // inside the border
    int windowBorder = 0;
    uint8_t windowDepth = 24;
    // While frames are composed from window pixmaps: one damage object per
    // top level shown, since a window's redraw under one the filter leaves
    // out never reaches the screen (nor the root's damage).
    struct WatchedWindow {
        xcb_damage_damage_t damage = 0;
        int border = 0;  // its damage is reported inside the border
    };
    std::map<xcb_window_t, WatchedWindow> windowDamage;
    // The last display frame was composed: the shown windows' own damage
    // tells what changed, and the root's (which includes the left-out
    // windows' redraws) is ignored.
    bool composing = false;
    QRect displayFrame;  // root coordinates of the filter's display
    bool dirty = true;
    QRect lastArea;                // what the kept pictures show
    std::vector<uint8_t> compose;  // the captured area before scaling, kept between ticks
    KeptPicture composeKept;
    std::string stopReason;  // set when the capture cannot go on

    xcb_connection_t* c() const { return conn.get(); }
    xcb_window_t root() const { return screen->root; }

    void releaseWindowPixmap();
    // Names the captured window's pixmap; false when the window is gone.
    bool nameWindowPixmap();
    // Watches what the filter captures; false (with stopReason) when it is gone.
    bool setUpFilter();
    // Keeps one damage object on each window in shown and none on others.
    void watchWindows(const std::map<xcb_window_t, int>& shown);
    // Everything kept is to be grabbed again (a change the damage can't
    // tell precisely).
    void invalidateAll();
    // Brings a kept picture of the captured area up to date: grabs its
    // stale pieces as opaque 32-bit pixels into dst, whose rows are stride
    // bytes apart and hold area.width() pixels.
    bool refresh(QRect area, uint8_t* dst, int stride, KeptPicture& kept);
    bool grabWindow(QRect area, const std::vector<QRect>& pieces, uint8_t* dst, int stride);
    // The display, composed from the top levels' pixmaps when the filter
    // leaves some out or keeps only some.
    bool grabDisplay(QRect area, std::vector<QRect> pieces, uint8_t* dst, int stride);
    // Draws the pointer; returns what it covered, in the area's coordinates.
    QRect drawCursor(QImage& image, QRect area, QRectF target);
    // Reads the server's events: damage that can change the captured picture
    // marks it dirty and its place stale; a closed window or a lost display
    // sets stopReason.
    void readEvents();
    // Where damage changed what the frames show, in the captured area's
    // coordinate space; empty for damage outside the captured area, or the
    // root's while frames are composed from the shown windows.
    QRect damageShown(const xcb_damage_notify_event_t& event) const;
    // The root-coordinate area the filter and the source rectangle capture.
    QRect capturedArea() const;
    // One tick's frame: complete when something changed and was grabbed,
    // idle otherwise.
    CaptureFrame grabFrame();
    void deliver(const CaptureFrame& frame);
    // Frees what the session made on the server.
    void release();
};

XcbCaptureStream::XcbCaptureStream() = default;

XcbCaptureStream::~XcbCaptureStream() {
    stop();
}

namespace {

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
    return r && r->present;
}

std::optional<QRect> displayFrameOf(xcb_connection_t* c, xcb_screen_t* screen, uint32_t displayID) {
    if (displayID == 1 || displayID == 0) {
        // A screen without RandR outputs is one display.
        xcb::Reply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr));
        if (!res || xcb_randr_get_screen_resources_current_outputs_length(res.get()) == 0 || displayID == 0)
            return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }
    xcb::Reply<xcb_randr_get_output_info_reply_t> info(
        xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, displayID, XCB_CURRENT_TIME), nullptr));
    if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED) return std::nullopt;
    xcb::Reply<xcb_randr_get_crtc_info_reply_t> crtc(
        xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->width == 0) return std::nullopt;
    return QRect(crtc->x, crtc->y, crtc->width, crtc->height);
}

// The child of the root that holds window w (w itself without a window manager).
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    for (int depth = 0; depth < 32; ++depth) {
        xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) return 0;
        if (tree->parent == root) return w;
        if (tree->parent == 0) return 0;
        w = tree->parent;
    }
    return 0;
}

// Viewable top-level windows, bottom to top.
std::vector<TopLevel> topLevels(xcb_connection_t* c, xcb_window_t root) {
    std::vector<TopLevel> result;
    xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return result;
    auto* children = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attrCookies(count);
    std::vector<xcb_get_geometry_cookie_t> geoCookies(count);
    for (int i = 0; i < count; ++i) {
        attrCookies[i] = xcb_get_window_attributes(c, children[i]);
        geoCookies[i] = xcb_get_geometry(c, children[i]);
    }
    for (int i = 0; i < count; ++i) {
        xcb::Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, attrCookies[i], nullptr));
        xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geoCookies[i], nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        const int border = g->border_width;
        result.push_back(
            {children[i], QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border), border, g->depth});
    }
    return result;
}

void watchDamage(xcb_connection_t* c, xcb_drawable_t drawable, xcb_damage_damage_t& damage, xcb_drawable_t& damaged) {
    if (damaged == drawable && damage) return;
    if (damage) xcb_damage_destroy(c, damage);
    damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, drawable, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
    damaged = drawable;
}

}  // namespace

void XcbCaptureStream::start(const ContentFilter& filter, const CaptureConfiguration& configuration,
                             FrameHandler onFrame, StopHandler onStop) {
    if (thread_.joinable()) throw CaptureError("The capture is already running.");
    if (configuration.width <= 0 || configuration.height <= 0)
        throw CaptureError("The capture size must be at least one pixel.");
    if (configuration.width > VideoFrame::kMaxSide || configuration.height > VideoFrame::kMaxSide)
        throw CaptureError("The capture size is larger than a picture can be.");
    auto s = std::make_unique<Session>();
    int screenNumber = 0;
    s->conn = xcb::connect(&screenNumber);
    xcb_connection_t* c = s->c();
    s->screen = xcb::screenOf(c, screenNumber);
    if (!s->screen) throw CaptureError(std::string(UserText::displayUnreadable));
    for (xcb_extension_t* ext : {&xcb_composite_id, &xcb_damage_id, &xcb_shm_id, &xcb_xfixes_id}) {
        xcb_prefetch_extension_data(c, ext);
    }
    if (!hasExtension(c, &xcb_composite_id) || !hasExtension(c, &xcb_damage_id) || !hasExtension(c, &xcb_shm_id) ||
        !hasExtension(c, &xcb_xfixes_id)) {
        throw CaptureError(
            "The display can't be captured: the X server lacks the Composite, Damage, XFixes or MIT-SHM extension.");
    }
    xcb::Reply<xcb_composite_query_version_reply_t>(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    xcb::Reply<xcb_damage_query_version_reply_t>(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    xcb::Reply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    s->damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    if (hasExtension(c, &xcb_randr_id)) {
        s->randrEvent = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
        xcb_randr_select_input(c, s->screen->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }
    s->shm = std::make_unique<ShmSegment>(c);
    if (!s->shm->reserve(size_t(configuration.width) * configuration.height * 4))
        throw CaptureError("The display can't be captured: shared memory with the X server failed.");

    // Window pixmaps exist only for redirected windows; automatic redirection
    // keeps the screen looking the same.
    xcb_composite_redirect_subwindows(c, s->screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, s->screen->root, XCB_CW_EVENT_MASK, &rootMask);

    if (filter.kind == ContentFilter::Kind::window) {
        xcb_window_t w = filter.includedWindows.empty() ? 0 : filter.includedWindows.front();
        xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!g) throw CaptureError("The window can't be captured: it no longer exists.");
        xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    } else {
        auto frame = displayFrameOf(c, s->screen, filter.displayID);
        if (!frame) throw CaptureError("The display can't be captured: it is no longer connected.");
        s->displayFrame = *frame;
    }
    xcb_flush(c);
    s->filter = filter;
    s->config = configuration;
    s->onFrame = std::move(onFrame);
    s->onStop = std::move(onStop);
    stopRequested_ = false;
    thread_ = std::thread([this, session = std::move(s)]() mutable { run(std::move(session)); });
}

void XcbCaptureStream::updateSourceRect(std::optional<QRectF> sourceRect) {
    std::lock_guard lock(mutex_);
    sourceRectPending_ = true;
    pendingSourceRect_ = sourceRect;
}

void XcbCaptureStream::updateFilter(const ContentFilter& filter) {
    std::lock_guard lock(mutex_);
    pendingFilter_ = filter;
}

void XcbCaptureStream::stop() {
    stopRequested_ = true;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void XcbCaptureStream::Session::releaseWindowPixmap() {
    if (windowPixmap) xcb_free_pixmap(c(), windowPixmap);
    windowPixmap = 0;
}

bool XcbCaptureStream::Session::nameWindowPixmap() {
    releaseWindowPixmap();
    xcb_connection_t* cn = c();
    xcb_window_t w = filter.includedWindows.front();
    xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(cn, xcb_get_geometry(cn, w), nullptr));
    if (!g) return false;
    xcb::Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(cn, xcb_get_window_attributes(cn, w), nullptr));
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
    windowPixmap = xcb_generate_id(cn);
    xcb::Reply<xcb_generic_error_t> error(
        xcb_request_check(cn, xcb_composite_name_window_pixmap_checked(cn, w, windowPixmap)));
    if (error) {
        windowPixmap = 0;
        return false;
    }
    windowSize = QSize(g->width, g->height);
    windowBorder = g->border_width;
    windowDepth = g->depth;
    return true;
}

bool XcbCaptureStream::Session::setUpFilter() {
    releaseWindowPixmap();
    xcb_connection_t* cn = c();
    if (filter.kind == ContentFilter::Kind::window) {
        if (filter.includedWindows.empty()) {
            stopReason = "The window was closed.";
            return false;
        }
        xcb_window_t w = filter.includedWindows.front();
        xcb_composite_redirect_window(cn, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(cn, w, XCB_CW_EVENT_MASK, &mask);
        watchDamage(cn, w, damage, damaged);
        if (!nameWindowPixmap()) {
            stopReason = "The window was closed.";
            return false;
        }
    } else {
        auto frame = displayFrameOf(cn, screen, filter.displayID);
        if (!frame) {
            stopReason = "The display was disconnected.";
            return false;
        }
        displayFrame = *frame;
        watchDamage(cn, root(), damage, damaged);
        composing = false;  // until the first grab finds otherwise
    }
    invalidateAll();
    return true;
}

void XcbCaptureStream::Session::invalidateAll() {
    dirty = true;
    pool.invalidateAll();
    composeKept.invalidateAll();
}

void XcbCaptureStream::Session::watchWindows(const std::map<xcb_window_t, int>& shown) {
    for (auto it = windowDamage.begin(); it != windowDamage.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // A destroyed window took its damage object along; the server's
        // error for destroying it again is read and dropped with the events.
        xcb_damage_destroy(c(), it->second.damage);
        it = windowDamage.erase(it);
    }
    for (auto [w, border] : shown) {
        auto known = windowDamage.find(w);
        if (known != windowDamage.end()) {
            known->second.border = border;
            continue;
        }
        xcb_damage_damage_t created = xcb_generate_id(c());
        xcb_damage_create(c(), created, w, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
        windowDamage.emplace(w, WatchedWindow{created, border});
    }
}

namespace {
void fillBlack(QRect area, uint8_t* dst, int stride) {
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * stride);
        std::fill(row, row + area.width(), 0xFF000000u);
    }
}
}  // namespace

namespace {
// More pieces than this are grabbed as the rectangle around them.
constexpr int kMaxPieces = 8;
}  // namespace

bool XcbCaptureStream::Session::refresh(QRect area, uint8_t* dst, int stride, KeptPicture& kept) {
    std::vector<QRect> pieces;
    if (kept.whole) {
        pieces.push_back(area);
    } else {
        // Each piece costs the server a request: many small ones go as one.
        const QRegion todo = kept.stale.intersected(area);
        if (todo.rectCount() > kMaxPieces)
            pieces.push_back(todo.boundingRect());
        else
            for (const QRect& r : todo) pieces.push_back(r);
    }
    const bool grabbed = filter.kind == ContentFilter::Kind::window ? grabWindow(area, pieces, dst, stride)
                                                                    : grabDisplay(area, std::move(pieces), dst, stride);
    if (grabbed) kept.refreshed();
    return grabbed;
}

bool XcbCaptureStream::Session::grabWindow(QRect area, const std::vector<QRect>& pieces, uint8_t* dst, int stride) {
    composing = false;
    watchWindows({});
    if (pieces.empty()) return true;
    ShapeQuery shapeQuery(c(), filter.includedWindows.front());
    auto shape = shapeQuery.rectangles(QPoint(0, 0));
    if (!shape) return false;
    const int b = windowBorder;
    for (const QRect& piece : pieces) {
        // In the window's own coordinates; its pixmap starts at the outer
        // corner of the border.
        uint8_t* at = dst + size_t(piece.y() - area.y()) * stride + size_t(piece.x() - area.x()) * 4;
        fillBlack(piece, at, stride);
        QRect r = piece.intersected(QRect(QPoint(0, 0), windowSize));
        if (r.isEmpty()) continue;
        const uint8_t* px = shm->grab(windowPixmap, r.x() + b, r.y() + b, r.width(), r.height());
        if (!px) return false;
        blitShaped(px, r, *shape, at, stride, piece, false);
    }
    return true;
}

bool XcbCaptureStream::Session::grabDisplay(QRect area, std::vector<QRect> pieces, uint8_t* dst, int stride) {
    xcb_connection_t* cn = c();
    std::vector<TopLevel> windows;
    std::set<xcb_window_t> chosen;  // top levels excluded (display) or included (displayWindows)
    const auto& ids = filter.kind == ContentFilter::Kind::display ? filter.excludedWindows : filter.includedWindows;
    for (uint32_t id : ids) {
        if (xcb_window_t top = topLevelOf(cn, root(), id)) chosen.insert(top);
    }
    bool composed = filter.kind == ContentFilter::Kind::displayWindows;
    if (!composed && !chosen.empty()) {
        windows = topLevels(cn, root());
        for (const auto& w : windows) {
            if (chosen.count(w.id) && w.frame.intersects(area)) composed = true;
        }
    }
    if (composed != composing) {
        // Damage came from other sources until now: what is kept can't be
        // trusted.
        invalidateAll();
        pieces = {area};
        // While composing, the root's damage (every redraw of a left-out
        // window among it) would only be read and dropped.
        if (composed) {
            if (damage) xcb_damage_destroy(cn, damage);
            damage = 0;
            damaged = 0;
        } else {
            watchDamage(cn, root(), damage, damaged);
        }
    }
    composing = composed;
    auto at = [&](QRect piece) {
        return dst + size_t(piece.y() - area.y()) * stride + size_t(piece.x() - area.x()) * 4;
    };
    if (!composed) {
        watchWindows({});
        // Fast path: nothing to leave out, the screen as it is.
        for (const QRect& piece : pieces) {
            const uint8_t* px = shm->grab(root(), piece.x(), piece.y(), piece.width(), piece.height());
            if (!px) return false;
            blit(px, piece.width() * 4, at(piece), stride, piece.width(), piece.height(), false);
        }
        return true;
    }
    if (windows.empty()) windows = topLevels(cn, root());
    for (const QRect& piece : pieces) fillBlack(piece, at(piece), stride);
    // Every shown window's pixmap and shape are asked for at once.
    struct Layer {
        const TopLevel* window;
        QRect visible;  // in root coordinates
        xcb_pixmap_t pixmap;
        xcb_void_cookie_t named;
        ShapeQuery shape;
    };
    std::vector<Layer> layers;
    std::map<xcb_window_t, int> shown;
    QRect bounds;
    for (const QRect& piece : pieces) bounds |= piece;
    for (const auto& w : windows) {
        bool wanted = filter.kind == ContentFilter::Kind::display ? !chosen.count(w.id) : chosen.count(w.id) > 0;
        if (!wanted) continue;
        shown.emplace(w.id, w.border);
        QRect r = w.frame.intersected(bounds);
        if (r.isEmpty()) continue;
        xcb_pixmap_t pixmap = xcb_generate_id(cn);
        layers.push_back(
            {&w, r, pixmap, xcb_composite_name_window_pixmap_checked(cn, w.id, pixmap), ShapeQuery(cn, w.id)});
    }
    watchWindows(shown);
    for (auto& layer : layers) {
        const TopLevel& w = *layer.window;
        const QRect r = layer.visible;
        xcb::Reply<xcb_generic_error_t> error(xcb_request_check(cn, layer.named));
        auto shape = layer.shape.rectangles(w.frame.topLeft() + QPoint(w.border, w.border));
        if (error) continue;  // gone meanwhile
        for (const QRect& piece : pieces) {
            const QRect part = r.intersected(piece);
            if (!shape || part.isEmpty()) continue;
            const uint8_t* px =
                shm->grab(layer.pixmap, part.x() - w.frame.x(), part.y() - w.frame.y(), part.width(), part.height());
            if (px) blitShaped(px, part, *shape, at(piece), stride, piece, w.depth == 32);
        }
        xcb_free_pixmap(cn, layer.pixmap);
    }
    return true;
}

QRect XcbCaptureStream::Session::drawCursor(QImage& image, QRect area, QRectF target) {
    xcb::Reply<xcb_xfixes_get_cursor_image_reply_t> cur(
        xcb_xfixes_get_cursor_image_reply(c(), xcb_xfixes_get_cursor_image(c()), nullptr));
    if (!cur) return {};
    QImage cursor(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cur.get())), cur->width,
                  cur->height, cur->width * 4, QImage::Format_ARGB32_Premultiplied);
    double sx = target.width() / area.width(), sy = target.height() / area.height();
    QPainter p(&image);
    p.drawImage(QRectF(target.x() + (cur->x - cur->xhot - area.x()) * sx,
                       target.y() + (cur->y - cur->yhot - area.y()) * sy, cur->width * sx, cur->height * sy),
                cursor);
    return QRect(cur->x - cur->xhot, cur->y - cur->yhot, cur->width, cur->height);
}

QRect XcbCaptureStream::Session::damageShown(const xcb_damage_notify_event_t& event) const {
    QRect r(event.area.x, event.area.y, event.area.width, event.area.height);
    if (filter.kind == ContentFilter::Kind::window) {
        // In the window's own coordinates, like the captured area.
        return r.intersected(capturedArea());
    }
    if (event.damage == damage && composing) return {};
    // The area is relative to the drawable (inside a window's border), whose
    // geometry is on the root.
    auto watched = event.damage != damage ? windowDamage.find(event.drawable) : windowDamage.end();
    if (watched != windowDamage.end()) {
        // A shown window's redraw may come with a new shape, which uncovers
        // or covers what lies under it and reports no damage of its own:
        // the whole window is grabbed again.
        const int border = watched->second.border;
        return QRect(event.geometry.x, event.geometry.y, event.geometry.width + 2 * border,
                     event.geometry.height + 2 * border)
            .intersected(capturedArea());
    }
    return r.translated(event.geometry.x, event.geometry.y).intersected(capturedArea());
}

void XcbCaptureStream::Session::readEvents() {
    xcb_connection_t* cn = c();
    // Each object is emptied once per tick, after its events were read: a
    // delta-rectangle object reports every growth of its region, so nothing
    // drawn before the subtraction goes unreported.
    std::set<xcb_damage_damage_t> reported;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(cn)) {
        xcb::Reply<xcb_generic_event_t> event(raw);
        uint8_t type = raw->response_type & 0x7f;
        if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
            auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(raw);
            reported.insert(d->damage);
            const QRect shown = damageShown(*d);
            if (!shown.isEmpty()) {
                dirty = true;
                pool.invalidate(shown);
                composeKept.invalidate(shown);
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(raw);
            // The screen's own damage covers a window's move and both its
            // places; composed frames and a window alone learn of it here.
            if (composing || filter.kind == ContentFilter::Kind::window)
                invalidateAll();
            else
                dirty = true;
            if (filter.kind == ContentFilter::Kind::window && e->window == filter.includedWindows.front() &&
                QSize(e->width, e->height) != windowSize) {
                if (!nameWindowPixmap()) stopReason = "The window was closed.";
            }
        } else if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY) {
            xcb_window_t w = type == XCB_DESTROY_NOTIFY ? reinterpret_cast<xcb_destroy_notify_event_t*>(raw)->window
                                                        : reinterpret_cast<xcb_unmap_notify_event_t*>(raw)->window;
            invalidateAll();
            if (filter.kind == ContentFilter::Kind::window && w == filter.includedWindows.front())
                stopReason = "The window was closed.";
        } else if (type == XCB_MAP_NOTIFY || type == XCB_CIRCULATE_NOTIFY || type == XCB_REPARENT_NOTIFY) {
            invalidateAll();
        } else if (randrEvent && type == randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
            if (filter.kind != ContentFilter::Kind::window) {
                auto frame = displayFrameOf(cn, screen, filter.displayID);
                if (!frame)
                    stopReason = "The display was disconnected.";
                else
                    displayFrame = *frame;
            }
            invalidateAll();
        }
    }
    for (xcb_damage_damage_t d : reported) xcb_damage_subtract(cn, d, XCB_NONE, XCB_NONE);
    if (xcb_connection_has_error(cn)) stopReason = "The connection to the display was lost.";
}

QRect XcbCaptureStream::Session::capturedArea() const {
    // The content, cut to the source rectangle.
    QRect content = filter.kind == ContentFilter::Kind::window ? QRect(QPoint(0, 0), windowSize) : displayFrame;
    if (!config.sourceRect) return content;
    QRectF r = config.sourceRect->translated(content.topLeft());
    return r.toAlignedRect().intersected(content);
}

CaptureFrame XcbCaptureStream::Session::grabFrame() {
    CaptureFrame out;
    out.frame.time = MediaTime(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
    if (!dirty) return out;
    const QRect area = capturedArea();
    if (area != lastArea) {
        invalidateAll();
        lastArea = area;
    }
    VideoFrame frame;
    KeptPicture* drawnOn = nullptr;  // the kept picture the pointer is drawn on
    // An area of the output's size is grabbed straight into the frame; any
    // other goes through compose and is scaled. Either keeps its picture,
    // and only what changed since is grabbed again.
    bool direct = area.size() == QSize(config.width, config.height);
    bool grabbed = false;
    if (area.width() > 0 && area.height() > 0) {
        if (direct) {
            FramePool::Entry& entry = pool.acquire(config.width, config.height);
            frame = entry.frame;
            drawnOn = &entry.kept;
            grabbed = refresh(area, frame.pixels.get(), frame.bytesPerRow, entry.kept);
        } else {
            compose.resize(size_t(area.width()) * 4 * area.height());
            grabbed = refresh(area, compose.data(), area.width() * 4, composeKept);
            if (grabbed) frame = pool.acquire(config.width, config.height).frame;
        }
    }
    if (!grabbed) return out;
    dirty = false;
    QImage dst(frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    QRectF target(0, 0, frame.width, frame.height);
    if (!direct) {
        // Scaled to fit, centred, black bars where the aspects differ.
        QImage src(compose.data(), area.width(), area.height(), area.width() * 4, QImage::Format_ARGB32_Premultiplied);
        double scale = std::min(double(frame.width) / area.width(), double(frame.height) / area.height());
        QSizeF size(area.width() * scale, area.height() * scale);
        target = QRectF(QPointF((frame.width - size.width()) / 2, (frame.height - size.height()) / 2), size);
        dst.fill(Qt::black);
        QPainter p(&dst);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, src);
    }
    if (config.showsCursor && filter.kind != ContentFilter::Kind::window) {
        const QRect covered = drawCursor(dst, area, target);
        // The kept picture now shows the pointer there, which the screen doesn't.
        if (drawnOn && !covered.isEmpty()) drawnOn->invalidate(covered);
    }
    frame.time = out.frame.time;
    out.frame = frame;
    out.status = CaptureFrame::Status::complete;
    return out;
}

void XcbCaptureStream::Session::deliver(const CaptureFrame& frame) {
    // The receiver's failure costs one frame, not the capture thread.
    try {
        if (onFrame) onFrame(frame);
    } catch (const std::exception& e) {
        Log::write(std::string("capture stream: frame not delivered: ") + e.what());
    }
}

void XcbCaptureStream::Session::release() {
    releaseWindowPixmap();
    watchWindows({});
    if (damage) xcb_damage_destroy(c(), damage);
    xcb_flush(c());
}

bool XcbCaptureStream::applyPendingUpdates(Session& s) {
    std::lock_guard lock(mutex_);
    if (pendingFilter_) {
        s.filter = *pendingFilter_;
        pendingFilter_.reset();
        if (!s.setUpFilter()) return false;
    }
    if (sourceRectPending_) {
        s.config.sourceRect = pendingSourceRect_;
        sourceRectPending_ = false;
        s.invalidateAll();
    }
    return true;
}

void XcbCaptureStream::sleepUntil(int64_t dueNs) const {
    while (!stopRequested_) {
        int64_t left = dueNs - HostClock::nowNanoseconds();
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 50'000'000)));
    }
}

void XcbCaptureStream::run(std::unique_ptr<Session> sp) {
    pthread_setname_np(pthread_self(), "kivo.capture");
    Session& s = *sp;
    if (!s.setUpFilter()) {
        if (s.onStop) s.onStop(s.stopReason);
        return;
    }

    const int64_t fps = std::max(1, s.config.framesPerSecond);
    const int64_t startNs = HostClock::nowNanoseconds();
    int64_t tick = 0;
    while (!stopRequested_) {
        if (!applyPendingUpdates(s)) break;
        s.readEvents();
        if (!s.stopReason.empty()) break;
        s.deliver(s.grabFrame());

        // Next tick on an absolute deadline; ticks already missed are skipped.
        ++tick;
        int64_t now = HostClock::nowNanoseconds();
        int64_t due = startNs + tick * 1'000'000'000 / fps;
        if (due < now) {
            tick = (now - startNs) * fps / 1'000'000'000 + 1;
            due = startNs + tick * 1'000'000'000 / fps;
        }
        sleepUntil(due);
    }
    s.release();
    if (!s.stopReason.empty() && !stopRequested_) {
        Log::write("capture stream ended: " + s.stopReason);
        if (s.onStop) s.onStop(s.stopReason);
    }
}

}  // namespace kivo
