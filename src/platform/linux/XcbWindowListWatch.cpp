/*
 * Turns X events about the root's children and the window manager's client lists into calls of one
 * callback. The constructor selects the events and ties the connection's socket to Qt's event
 * loop; readEvents() then drains the queue, decides whether a listed window may have changed, and
 * starts a timer that makes the call. Override-redirect windows are remembered in passing_ so that
 * their coming and going stays silent. If the setup stops early, the watch exists but never
 * reports.
 */
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <set>

#include "platform/ScopedLog.h"
#include "platform/WindowListWatch.h"
#include "platform/linux/Xcb.h"

namespace kivo {

namespace {
constexpr LogScope windowListLog("window list watch");
}  // namespace

namespace {

// A connection of its own that listens to the root window: another client's
// interest in the root's children never disturbs the application's own
// connection, and it ends with the watch.
class XcbWindowListWatch : public WindowListWatch {
public:
    explicit XcbWindowListWatch(std::function<void()> changed) : changed_(std::move(changed)) {
        // Only an application on the X display watches it.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        int screenNumber = 0;
        try {
            connection_ = xcb::connect(&screenNumber);
        } catch (const std::exception& e) {
            windowListLog.warning(e.what());
            return;
        }
        xcb_connection_t* c = connection_.get();
        xcb_screen_t* screen = xcb::screenOf(c, screenNumber);
        if (!screen) {
            connection_.reset();
            return;
        }
        clientList_ = xcb::atom(c, "_NET_CLIENT_LIST");
        stacking_ = xcb::atom(c, "_NET_CLIENT_LIST_STACKING");
        // Substructure events tell of children being mapped, unmapped and destroyed; property
        // events tell of the root's client lists.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        // Nothing else is sent after this, so without the flush the request could sit in XCB's
        // buffer and no event would ever come.
        xcb_flush(c);
        // A zero single-shot timer fires once control is back in the event loop: a burst of events
        // makes one call, and the callback never runs inside readEvents().
        report_.setSingleShot(true);
        report_.setInterval(0);
        QObject::connect(&report_, &QTimer::timeout, [this] {
            if (changed_) changed_();
        });
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    }

    ~XcbWindowListWatch() override {
        // The notifier watches the connection's descriptor, so it has to go before the connection
        // closes it.
        notifier_.reset();
        connection_.reset();
    }

private:
    void readEvents() {
        xcb_connection_t* c = connection_.get();
        if (!c) return;
        bool relevant = false;
        // Drains the queue completely. XCB moves whatever the socket holds into its own queue, and
        // an event left there would not wake the notifier again.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            xcb::Reply<xcb_generic_event_t> event(raw);
            // The top bit only marks events sent by another client, so it is masked off.
            switch (event->response_type & 0x7f) {
                case XCB_MAP_NOTIFY: {
                    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(raw);
                    // Menus, tooltips and the like bypass the window manager with this flag and
                    // are no change to the list.
                    if (map->override_redirect) {
                        passing_.insert(map->window);
                        break;
                    }
                    relevant = true;
                    break;
                }
                case XCB_UNMAP_NOTIFY: {
                    const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(raw);
                    // Unmap events don't carry the flag, so the set has to answer. The id stays in
                    // it, since the same menu may be mapped again.
                    if (!passing_.contains(unmap->window)) relevant = true;
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(raw);
                    // Erased here because the server may give the id to another window later.
                    // Erasing nothing means it wasn't a known passing window, and that counts as a
                    // change.
                    if (passing_.erase(destroyed->window) == 0) relevant = true;
                    break;
                }
                case XCB_PROPERTY_NOTIFY: {
                    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
                    if (property->atom == clientList_ || property->atom == stacking_) relevant = true;
                    break;
                }
                default:
                    break;
            }
        }
        // A null from the poll means either an empty queue or a broken connection, so this check
        // tells them apart. The notifier goes too, as a dead socket would keep waking it.
        if (xcb_connection_has_error(c)) {
            windowListLog.warning("the X connection broke");
            notifier_.reset();
            connection_.reset();
            return;
        }
        if (relevant && !report_.isActive()) report_.start();
    }

    std::function<void()> changed_;
    xcb::Connection connection_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer report_;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t stacking_ = XCB_ATOM_NONE;
    std::set<xcb_window_t> passing_;  // override-redirect windows seen mapped
};

}  // namespace

// Returns a watch in every case; off the X platform or without a connection it simply stays
// silent.
std::unique_ptr<WindowListWatch> WindowListWatch::create(std::function<void()> changed) {
    return std::make_unique<XcbWindowListWatch>(std::move(changed));
}

}  // namespace kivo
