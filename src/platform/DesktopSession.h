#pragma once

namespace kivo::DesktopSession {

// True in a Wayland session (XDG_SESSION_TYPE is "wayland", or
// WAYLAND_DISPLAY is set). KIVO captures through X11, and there its X
// connection goes through XWayland, which shows it no other program's
// pixels: a take would record black.
bool isWayland();

}  // namespace kivo::DesktopSession
