/*
 * Judges the session by its environment alone; either variable is enough, so "x11" with
 * WAYLAND_DISPLAY set counts as Wayland.
 */
#include "platform/DesktopSession.h"

#include <QString>
#include <QtGlobal>

namespace kivo::DesktopSession {

bool isWayland() {
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace kivo::DesktopSession
