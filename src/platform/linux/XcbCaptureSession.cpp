#include "platform/linux/XcbCaptureSession.h"

#include <algorithm>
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
#include "platform/UserText.h"
#include "platform/linux/XExtensionLibraries.h"
#include "platform/linux/XcbBlit.h"
#include "platform/linux/XcbShapeQuery.h"
#include "platform/linux/XcbTopLevel.h"

namespace kivo {

namespace {

// More pieces than this are grabbed as the rectangle around them.
constexpr int kMaxPieces = 8;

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

}  // namespace

XcbCaptureSession::XcbCaptureSession(xcb::Connection conn, xcb_screen_t* screen)
    : conn_(std::move(conn)),
      screen_(screen),
      shm_(conn_.get()),
      damage_(conn_.get()),
      windowPixmap_(conn_.get()),
      cursor_(conn_.get()) {}

XcbCaptureSession::~XcbCaptureSession() {
    windowPixmap_.release();
    damage_.release();
    xcb_flush(c());
}

std::unique_ptr<XcbCaptureSession> XcbCaptureSession::open(const ContentFilter& filter,
                                                           const CaptureConfiguration& configuration) {
    // Missing extension libraries are this start's CaptureError, before the
    // display is opened.
    xcb_extension_t* const composite = XExtensionLibraries::composite();
    xcb_extension_t* const damage = XExtensionLibraries::damage();
    int screenNumber = 0;
    xcb::Connection conn = xcb::connect(&screenNumber);
    xcb_connection_t* c = conn.get();
    xcb_screen_t* screen = xcb::screenOf(c, screenNumber);
    if (!screen) throw CaptureError(std::string(UserText::displayUnreadable));
    std::unique_ptr<XcbCaptureSession> s(new XcbCaptureSession(std::move(conn), screen));
    for (xcb_extension_t* ext : {composite, damage, &xcb_shm_id, &xcb_xfixes_id}) {
        xcb_prefetch_extension_data(c, ext);
    }
    if (!hasExtension(c, composite) || !hasExtension(c, damage) || !hasExtension(c, &xcb_shm_id) ||
        !hasExtension(c, &xcb_xfixes_id)) {
        throw CaptureError(
            "The display can't be captured: the X server lacks the Composite, Damage, XFixes or MIT-SHM extension.");
    }
    // The versions are asked to tell the server ours, which each extension
    // needs before its first request; the replies themselves are dropped.
    (void)xcb::Reply<xcb_composite_query_version_reply_t>(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    (void)xcb::Reply<xcb_damage_query_version_reply_t>(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    (void)xcb::Reply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    s->damageEvent_ = xcb_get_extension_data(c, damage)->first_event;
    if (hasExtension(c, &xcb_randr_id)) {
        s->randrEvent_ = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
        xcb_randr_select_input(c, screen->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }
    if (!s->shm_.reserve(size_t(configuration.width) * configuration.height * 4))
        throw CaptureError("The display can't be captured: shared memory with the X server failed.");

    // Window pixmaps exist only for redirected windows; automatic redirection
    // keeps the screen looking the same.
    xcb_composite_redirect_subwindows(c, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &rootMask);

    if (filter.kind == ContentFilter::Kind::window) {
        xcb_window_t w = filter.includedWindows.empty() ? 0 : filter.includedWindows.front();
        xcb::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!g) throw CaptureError("The window can't be captured: it no longer exists.");
        xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    } else {
        auto frame = displayFrameOf(c, screen, filter.displayID);
        if (!frame) throw CaptureError("The display can't be captured: it is no longer connected.");
        s->displayFrame_ = *frame;
    }
    xcb_flush(c);
    s->filter_ = filter;
    s->config_ = configuration;
    return s;
}

bool XcbCaptureSession::setUpFilter() {
    windowPixmap_.release();
    xcb_connection_t* cn = c();
    if (filter_.kind == ContentFilter::Kind::window) {
        if (filter_.includedWindows.empty()) {
            stopReason_ = "The window was closed.";
            return false;
        }
        xcb_window_t w = filter_.includedWindows.front();
        xcb_composite_redirect_window(cn, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(cn, w, XCB_CW_EVENT_MASK, &mask);
        damage_.watch(w);
        if (!windowPixmap_.name(w)) {
            stopReason_ = "The window was closed.";
            return false;
        }
    } else {
        auto frame = displayFrameOf(cn, screen_, filter_.displayID);
        if (!frame) {
            stopReason_ = "The display was disconnected.";
            return false;
        }
        displayFrame_ = *frame;
        damage_.watch(root());
        composing_ = false;  // until the first grab finds otherwise
    }
    invalidateAll();
    return true;
}

bool XcbCaptureSession::changeFilter(const ContentFilter& filter) {
    filter_ = filter;
    return setUpFilter();
}

void XcbCaptureSession::changeSourceRect(std::optional<QRectF> sourceRect) {
    config_.sourceRect = sourceRect;
    invalidateAll();
}

void XcbCaptureSession::invalidateAll() {
    dirty_ = true;
    frames_.invalidateAll();
    composeKept_.invalidateAll();
}

bool XcbCaptureSession::refresh(QRect area, uint8_t* dst, int stride, KeptPicture& kept) {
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
    const bool grabbed = filter_.kind == ContentFilter::Kind::window
                             ? grabWindow(area, pieces, dst, stride)
                             : grabDisplay(area, std::move(pieces), dst, stride);
    if (grabbed) kept.refreshed();
    return grabbed;
}

bool XcbCaptureSession::grabWindow(QRect area, const std::vector<QRect>& pieces, uint8_t* dst, int stride) {
    composing_ = false;
    damage_.watchWindows({});
    if (pieces.empty()) return true;
    XcbShapeQuery shapeQuery(c(), filter_.includedWindows.front());
    auto shape = shapeQuery.rectangles(QPoint(0, 0));
    if (!shape) return false;
    const int b = windowPixmap_.border();
    for (const QRect& piece : pieces) {
        // In the window's own coordinates; its pixmap starts at the outer
        // corner of the border.
        uint8_t* at = dst + size_t(piece.y() - area.y()) * stride + size_t(piece.x() - area.x()) * 4;
        blit::fillBlack(piece, at, stride);
        QRect r = piece.intersected(QRect(QPoint(0, 0), windowPixmap_.size()));
        if (r.isEmpty()) continue;
        const uint8_t* px = shm_.grab(windowPixmap_.id(), r.x() + b, r.y() + b, r.width(), r.height());
        if (!px) return false;
        blit::copyShaped(px, r, *shape, at, stride, piece, false);
    }
    return true;
}

bool XcbCaptureSession::grabDisplay(QRect area, std::vector<QRect> pieces, uint8_t* dst, int stride) {
    xcb_connection_t* cn = c();
    std::vector<XcbTopLevel> windows;
    std::set<xcb_window_t> chosen;  // top levels excluded (display) or included (displayWindows)
    const auto& ids = filter_.kind == ContentFilter::Kind::display ? filter_.excludedWindows : filter_.includedWindows;
    for (uint32_t id : ids) {
        if (xcb_window_t top = XcbTopLevel::holding(cn, root(), id)) chosen.insert(top);
    }
    bool composed = filter_.kind == ContentFilter::Kind::displayWindows;
    if (!composed && !chosen.empty()) {
        windows = XcbTopLevel::stacking(cn, root());
        for (const auto& w : windows) {
            if (chosen.count(w.id) && w.frame.intersects(area)) composed = true;
        }
    }
    if (composed != composing_) {
        // Damage came from other sources until now: what is kept can't be
        // trusted.
        invalidateAll();
        pieces = {area};
        // While composing, the root's damage (every redraw of a left-out
        // window among it) would only be read and dropped.
        if (composed)
            damage_.stopWatching();
        else
            damage_.watch(root());
    }
    composing_ = composed;
    auto at = [&](QRect piece) {
        return dst + size_t(piece.y() - area.y()) * stride + size_t(piece.x() - area.x()) * 4;
    };
    if (!composed) {
        damage_.watchWindows({});
        // Fast path: nothing to leave out, the screen as it is.
        for (const QRect& piece : pieces) {
            const uint8_t* px = shm_.grab(root(), piece.x(), piece.y(), piece.width(), piece.height());
            if (!px) return false;
            blit::copy(px, piece.width() * 4, at(piece), stride, piece.width(), piece.height(), false);
        }
        return true;
    }
    if (windows.empty()) windows = XcbTopLevel::stacking(cn, root());
    for (const QRect& piece : pieces) blit::fillBlack(piece, at(piece), stride);
    // Every shown window's pixmap and shape are asked for at once.
    struct Layer {
        const XcbTopLevel* window;
        QRect visible;  // in root coordinates
        xcb_pixmap_t pixmap;
        xcb_void_cookie_t named;
        XcbShapeQuery shape;
    };
    std::vector<Layer> layers;
    std::map<xcb_window_t, int> shown;
    QRect bounds;
    for (const QRect& piece : pieces) bounds |= piece;
    for (const auto& w : windows) {
        bool wanted = filter_.kind == ContentFilter::Kind::display ? !chosen.count(w.id) : chosen.count(w.id) > 0;
        if (!wanted) continue;
        shown.emplace(w.id, w.border);
        QRect r = w.frame.intersected(bounds);
        if (r.isEmpty()) continue;
        xcb_pixmap_t pixmap = xcb_generate_id(cn);
        layers.push_back(
            {&w, r, pixmap, xcb_composite_name_window_pixmap_checked(cn, w.id, pixmap), XcbShapeQuery(cn, w.id)});
    }
    damage_.watchWindows(shown);
    for (auto& layer : layers) {
        const XcbTopLevel& w = *layer.window;
        const QRect r = layer.visible;
        xcb::Reply<xcb_generic_error_t> error(xcb_request_check(cn, layer.named));
        auto shape = layer.shape.rectangles(w.frame.topLeft() + QPoint(w.border, w.border));
        if (error) continue;  // gone meanwhile
        for (const QRect& piece : pieces) {
            const QRect part = r.intersected(piece);
            if (!shape || part.isEmpty()) continue;
            const uint8_t* px =
                shm_.grab(layer.pixmap, part.x() - w.frame.x(), part.y() - w.frame.y(), part.width(), part.height());
            if (px) blit::copyShaped(px, part, *shape, at(piece), stride, piece, w.depth == 32);
        }
        xcb_free_pixmap(cn, layer.pixmap);
    }
    return true;
}

QRect XcbCaptureSession::damageShown(const xcb_damage_notify_event_t& event) const {
    QRect r(event.area.x, event.area.y, event.area.width, event.area.height);
    if (filter_.kind == ContentFilter::Kind::window) {
        // In the window's own coordinates, like the captured area.
        return r.intersected(capturedArea());
    }
    const bool main = damage_.isMain(event.damage);
    if (main && composing_) return {};
    // The area is relative to the drawable (inside a window's border), whose
    // geometry is on the root.
    if (std::optional<int> border = main ? std::nullopt : damage_.shownBorder(event.drawable)) {
        // A shown window's redraw may come with a new shape, which uncovers
        // or covers what lies under it and reports no damage of its own:
        // the whole window is grabbed again.
        return QRect(event.geometry.x, event.geometry.y, event.geometry.width + 2 * *border,
                     event.geometry.height + 2 * *border)
            .intersected(capturedArea());
    }
    return r.translated(event.geometry.x, event.geometry.y).intersected(capturedArea());
}

void XcbCaptureSession::readEvents() {
    xcb_connection_t* cn = c();
    // Each object is emptied once per tick, after its events were read: a
    // delta-rectangle object reports every growth of its region, so nothing
    // drawn before the subtraction goes unreported.
    std::set<xcb_damage_damage_t> reported;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(cn)) {
        xcb::Reply<xcb_generic_event_t> event(raw);
        uint8_t type = raw->response_type & 0x7f;
        if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(raw);
            reported.insert(d->damage);
            const QRect shown = damageShown(*d);
            if (!shown.isEmpty()) {
                dirty_ = true;
                frames_.invalidate(shown);
                composeKept_.invalidate(shown);
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(raw);
            // The screen's own damage covers a window's move and both its
            // places; composed frames and a window alone learn of it here.
            if (composing_ || filter_.kind == ContentFilter::Kind::window)
                invalidateAll();
            else
                dirty_ = true;
            if (filter_.kind == ContentFilter::Kind::window && e->window == filter_.includedWindows.front() &&
                QSize(e->width, e->height) != windowPixmap_.size()) {
                if (!windowPixmap_.name(e->window)) stopReason_ = "The window was closed.";
            }
        } else if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY) {
            xcb_window_t w = type == XCB_DESTROY_NOTIFY ? reinterpret_cast<xcb_destroy_notify_event_t*>(raw)->window
                                                        : reinterpret_cast<xcb_unmap_notify_event_t*>(raw)->window;
            invalidateAll();
            if (filter_.kind == ContentFilter::Kind::window && w == filter_.includedWindows.front())
                stopReason_ = "The window was closed.";
        } else if (type == XCB_MAP_NOTIFY || type == XCB_CIRCULATE_NOTIFY || type == XCB_REPARENT_NOTIFY) {
            invalidateAll();
        } else if (randrEvent_ && type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
            if (filter_.kind != ContentFilter::Kind::window) {
                auto frame = displayFrameOf(cn, screen_, filter_.displayID);
                if (!frame)
                    stopReason_ = "The display was disconnected.";
                else
                    displayFrame_ = *frame;
            }
            invalidateAll();
        }
    }
    damage_.subtract(reported);
    if (xcb_connection_has_error(cn)) stopReason_ = "The connection to the display was lost.";
}

QRect XcbCaptureSession::capturedArea() const {
    // The content, cut to the source rectangle.
    QRect content =
        filter_.kind == ContentFilter::Kind::window ? QRect(QPoint(0, 0), windowPixmap_.size()) : displayFrame_;
    if (!config_.sourceRect) return content;
    QRectF r = config_.sourceRect->translated(content.topLeft());
    return r.toAlignedRect().intersected(content);
}

CaptureFrame XcbCaptureSession::grabFrame() {
    CaptureFrame out;
    out.frame.time = MediaTime(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
    if (!dirty_) return out;
    const QRect area = capturedArea();
    if (area != lastArea_) {
        invalidateAll();
        lastArea_ = area;
    }
    VideoFrame frame;
    KeptPicture* drawnOn = nullptr;  // the kept picture the pointer is drawn on
    // An area of the output's size is grabbed straight into the frame; any
    // other goes through compose and is scaled. Either keeps its picture,
    // and only what changed since is grabbed again.
    bool direct = area.size() == QSize(config_.width, config_.height);
    bool grabbed = false;
    if (area.width() > 0 && area.height() > 0) {
        if (direct) {
            XcbKeptFrames::Taken taken = frames_.take(config_.width, config_.height);
            frame = taken.frame;
            drawnOn = &taken.kept;
            grabbed = refresh(area, frame.pixels.get(), frame.bytesPerRow, taken.kept);
        } else {
            compose_.resize(size_t(area.width()) * 4 * area.height());
            grabbed = refresh(area, compose_.data(), area.width() * 4, composeKept_);
            if (grabbed) {
                XcbKeptFrames::Taken taken = frames_.take(config_.width, config_.height);
                // Drawn over whole below, scaled: nothing of it is kept.
                taken.kept.invalidateAll();
                frame = taken.frame;
            }
        }
    }
    if (!grabbed) return out;
    dirty_ = false;
    QImage dst(frame.pixels.get(), frame.width, frame.height, frame.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    QRectF target(0, 0, frame.width, frame.height);
    if (!direct) {
        // Scaled to fit, centred, black bars where the aspects differ.
        QImage src(compose_.data(), area.width(), area.height(), area.width() * 4, QImage::Format_ARGB32_Premultiplied);
        double scale = std::min(double(frame.width) / area.width(), double(frame.height) / area.height());
        QSizeF size(area.width() * scale, area.height() * scale);
        target = QRectF(QPointF((frame.width - size.width()) / 2, (frame.height - size.height()) / 2), size);
        dst.fill(Qt::black);
        QPainter p(&dst);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, src);
    }
    if (config_.showsCursor && filter_.kind != ContentFilter::Kind::window) {
        const QRect covered = cursor_.draw(dst, area, target);
        // The kept picture now shows the pointer there, which the screen doesn't.
        if (drawnOn && !covered.isEmpty()) drawnOn->invalidate(covered);
    }
    frame.time = out.frame.time;
    out.frame = frame;
    out.status = CaptureFrame::Status::complete;
    return out;
}

}  // namespace kivo
