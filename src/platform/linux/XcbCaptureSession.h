#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRect>
#include <QSize>

#include "platform/CaptureStream.h"
#include "platform/linux/Xcb.h"
#include "platform/linux/XcbCursorPainter.h"
#include "platform/linux/XcbDamageWatch.h"
#include "platform/linux/XcbKeptFrames.h"
#include "platform/linux/XcbShmSegment.h"
#include "platform/linux/XcbWindowPixmap.h"

namespace kivo {

// What one capture holds on the X server and how it grabs a tick's frame:
// MIT-SHM grabs of the root for plain display capture; the window pixmaps,
// composed in stacking order, whenever a window must be left out or captured
// alone; XDamage to tell complete ticks from idle ones and to grab again only
// what changed. It has a connection of its own. Made on the caller's thread
// by open(), then used on the capture thread only.
class XcbCaptureSession {
public:
    // Throws CaptureError when the display or the content can't be captured.
    static std::unique_ptr<XcbCaptureSession> open(const ContentFilter& filter,
                                                   const CaptureConfiguration& configuration);
    // Frees what the session made on the server.
    ~XcbCaptureSession();
    XcbCaptureSession(const XcbCaptureSession&) = delete;
    XcbCaptureSession& operator=(const XcbCaptureSession&) = delete;

    // Watches what the filter captures; false (with stopReason()) when it is gone.
    bool setUpFilter();
    // Another filter from the next tick on; false (with stopReason()) when its content is gone.
    bool changeFilter(const ContentFilter& filter);
    // Another part of the content from the next tick on; the output size stays.
    void changeSourceRect(std::optional<QRectF> sourceRect);

    // Reads the server's events: damage that can change the captured picture
    // marks it dirty and its place stale; a closed window or a lost display
    // sets stopReason().
    void readEvents();
    // One tick's frame, stamped now: complete when something changed and was
    // grabbed, idle otherwise.
    CaptureFrame grabFrame();

    // Why the capture cannot go on; empty while it can.
    const std::string& stopReason() const { return stopReason_; }
    int framesPerSecond() const { return config_.framesPerSecond; }

private:
    explicit XcbCaptureSession(xcb::Connection conn, xcb_screen_t* screen);

    xcb_connection_t* c() const { return conn_.get(); }
    xcb_window_t root() const { return screen_->root; }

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
    // Where damage changed what the frames show, in the captured area's
    // coordinate space; empty for damage outside the captured area, or the
    // root's while frames are composed from the shown windows.
    QRect damageShown(const xcb_damage_notify_event_t& event) const;
    // The root-coordinate area the filter and the source rectangle capture
    // (the window's own coordinates for a window alone).
    QRect capturedArea() const;

    // The connection first: what follows frees its things on it when it goes.
    xcb::Connection conn_;
    xcb_screen_t* screen_ = nullptr;
    ContentFilter filter_;
    CaptureConfiguration config_;
    XcbShmSegment shm_;
    XcbKeptFrames frames_;
    XcbDamageWatch damage_;
    XcbWindowPixmap windowPixmap_;  // Kind::window: the captured window's
    XcbCursorPainter cursor_;
    uint8_t damageEvent_ = 0;
    uint8_t randrEvent_ = 0;
    // The last display frame was composed: the shown windows' own damage
    // tells what changed, and the root's (which includes the left-out
    // windows' redraws) is ignored.
    bool composing_ = false;
    QRect displayFrame_;  // root coordinates of the filter's display
    bool dirty_ = true;
    QRect lastArea_;                // what the kept pictures show
    std::vector<uint8_t> compose_;  // the captured area before scaling, kept between ticks
    KeptPicture composeKept_;
    std::string stopReason_;
};

}  // namespace kivo
