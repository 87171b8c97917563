/*
 * Keeps a segment that grows on demand and has the X server write images into it. grab() checks
 * the rectangle, lets reserve() make room, then waits for the server. A non-null data_ means both
 * sides are attached, which is what release() goes by.
 */
#include "platform/linux/XcbShmSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/linux/Xcb.h"

namespace kivo {

bool XcbShmSegment::reserve(size_t bytes) {
    if (bytes <= size_ && data_) return true;
    release();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* data = shmat(id, nullptr, 0);
    // Linux still lets the server attach by id after this, as long as this process stays attached.
    // Marking it early means no later failure can leak the segment.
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

const uint8_t* XcbShmSegment::grab(xcb_drawable_t drawable, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || w > UINT16_MAX || h > UINT16_MAX) return nullptr;
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) return nullptr;
    if (!reserve(size_t(w) * size_t(h) * 4)) return nullptr;
    xcb_generic_error_t* error = nullptr;
    // The reply comes after the pixels are written, so waiting for it is what makes data_ ready to
    // read.
    xcb::Reply<xcb_shm_get_image_reply_t> r(
        xcb_shm_get_image_reply(c_,
                                xcb_shm_get_image(c_, drawable, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
                                &error));
    xcb::Reply<xcb_generic_error_t> owned(error);
    if (!r || error) return nullptr;
    return data_;
}

void XcbShmSegment::release() {
    if (!data_) return;
    xcb_shm_detach(c_, seg_);
    shmdt(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace kivo
