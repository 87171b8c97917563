/*
 * Checks which values of XDG_SESSION_TYPE and WAYLAND_DISPLAY count as a Wayland session. Either
 * is enough: the type, capitalised or not, or a display name that isn't empty, even when the type
 * says x11.
 */
#include <gtest/gtest.h>

#include "doubles/SessionVariables.h"
#include "platform/DesktopSession.h"

using namespace kivo;

TEST(DesktopSession, WaylandIsToldByTheSessionTypeOrTheWaylandDisplay) {
    struct Row {
        std::optional<std::string> type, display;
        bool wayland;
    };
    const Row rows[] = {
        {"x11", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
        {"tty", std::nullopt, false},
        {"wayland", std::nullopt, true},
        {"Wayland", std::nullopt, true},
        // XWayland programs started from a Wayland session keep its socket.
        {std::nullopt, "wayland-0", true},
        {"x11", "wayland-1", true},
        {"x11", "", false},
    };
    for (const auto& r : rows) {
        // isWayland() has to look at the variables on every call; an answer kept from the first
        // row would fail later ones.
        test::SessionVariables session(r.type, r.display);
        EXPECT_EQ(DesktopSession::isWayland(), r.wayland) << "XDG_SESSION_TYPE=" << r.type.value_or("(unset)")
                                                          << " WAYLAND_DISPLAY=" << r.display.value_or("(unset)");
    }
}
