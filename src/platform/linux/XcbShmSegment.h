#pragma once

#include <cstddef>
#include <cstdint>

#include <xcb/shm.h>

namespace kivo {

// One System V shared memory segment attached to the X server: the server
// writes grabbed pixels straight into it, so a grab costs no copy through
// the socket. Capture thread only.
class XcbShmSegment {
public:
    explicit XcbShmSegment(xcb_connection_t* c) : c_(c) {}
    // Detaches it; the connection must still be open.
    ~XcbShmSegment() { release(); }
    XcbShmSegment(const XcbShmSegment&) = delete;
    XcbShmSegment& operator=(const XcbShmSegment&) = delete;

    // Makes sure the segment holds at least bytes; false when SHM fails.
    bool reserve(size_t bytes);

    // Grabs a rectangle of a drawable as 32-bit pixels, rows w * 4 bytes
    // apart; nullptr on failure. The pixels stay valid until the next grab.
    // The protocol carries 16-bit coordinates: a rectangle beyond them is
    // refused rather than wrapped onto another place.
    const uint8_t* grab(xcb_drawable_t drawable, int x, int y, int w, int h);

private:
    void release();

    xcb_connection_t* c_;
    xcb_shm_seg_t seg_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kivo
