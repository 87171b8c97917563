/*
 * Catches left-button presses, drags and releases over an area through an input-only window, which
 * draws nothing, stacked just above a given window. The first show() creates the window, later
 * ones move and restack it, and hide() unmaps it but keeps it for the next show(). Installed as a
 * native event filter on the application, the object picks its window's button and motion events
 * out of the stream, calls the handlers for button 1 and keeps those events from Qt.
 */
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <algorithm>

#include <xcb/xcb.h>

#include "platform/PointerCatcher.h"
#include "platform/ScopedLog.h"
#include "platform/linux/Xcb.h"

namespace kivo {

namespace {
constexpr LogScope catcherLog("pointer catcher");
}  // namespace

namespace {

class XcbPointerCatcher : public PointerCatcher, public QAbstractNativeEventFilter {
public:
    XcbPointerCatcher(xcb_connection_t* c, Handlers handlers) : c_(c), handlers_(std::move(handlers)) {
        // The application object must exist before a catcher is made and outlive it, since the
        // destructor goes through instance() as well.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XcbPointerCatcher() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (window_) {
            xcb_destroy_window(c_, window_);
            xcb_flush(c_);
        }
    }

    void show(const QRect& area, uint32_t above) override {
        if (!window_) {
            xcb_screen_t* screen = xcb::screenOf(c_, xcb::defaultScreenNumber());
            if (!screen) return;
            window_ = xcb_generate_id(c_);
            // The values follow the order of the mask bits: override-redirect first, then the
            // events. Override-redirect keeps the window manager from placing or restacking the
            // window.
            const uint32_t values[] = {
                1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION};
            xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        }
        // Again in mask-bit order. A negative x or y, as on a monitor left of the main one,
        // travels as two's complement and is read back as signed. A side of 0 is an error in X,
        // hence the minimum of 1.
        const uint32_t place[] = {uint32_t(int32_t(area.x())),
                                  uint32_t(int32_t(area.y())),
                                  uint32_t(std::max(1, area.width())),
                                  uint32_t(std::max(1, area.height())),
                                  above,
                                  XCB_STACK_MODE_ABOVE};
        xcb_map_window(c_, window_);
        xcb_configure_window(c_, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             place);
        xcb_flush(c_);
        shown_ = true;
    }

    void hide() override {
        if (window_ && shown_) {
            xcb_unmap_window(c_, window_);
            xcb_flush(c_);
        }
        shown_ = false;
    }

    bool isShown() const override { return shown_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!window_ || type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client: 0x84 and 0x04 both count as a button
        // press.
        switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS: {
                auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
                if (e->event != window_) return false;
                if (e->detail == 1 && handlers_.press) handlers_.press(e->event_x, e->event_y);
                // Presses of other buttons are swallowed too, without a handler call, so they
                // don't reach Qt.
                return true;
            }
            case XCB_MOTION_NOTIFY: {
                auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                if (e->event != window_) return false;
                // The window gets motion while any button is held, so the state is checked: a drag
                // with only the right button moves nothing. A press grabs the pointer for this
                // window until release, so the coordinates, relative to its corner, can be
                // negative or beyond its size.
                if ((e->state & XCB_BUTTON_MASK_1) && handlers_.move) handlers_.move(e->event_x, e->event_y);
                return true;
            }
            case XCB_BUTTON_RELEASE: {
                auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
                if (e->event != window_) return false;
                if (e->detail == 1 && handlers_.release) handlers_.release();
                return true;
            }
            default:
                return false;
        }
    }

private:
    xcb_connection_t* c_;
    Handlers handlers_;
    xcb_window_t window_ = 0;
    bool shown_ = false;
};

}  // namespace

// Returns null without an X display, so the caller has to check the result.
std::unique_ptr<PointerCatcher> PointerCatcher::create(Handlers handlers) {
    xcb_connection_t* c = xcb::applicationConnection();
    if (!c) {
        catcherLog.warning("no X display");
        return nullptr;
    }
    return std::make_unique<XcbPointerCatcher>(c, std::move(handlers));
}

}  // namespace kivo
