#pragma once

class QWindow;

namespace kivo::WindowActivation {

// Brings the window to the front and gives it the keyboard, even while
// another application is active: besides Qt's own request, asks the window
// manager through _NET_ACTIVE_WINDOW as a pager would (source indication 2),
// which focus-stealing prevention lets through. Main thread.
void activate(QWindow* window);

}  // namespace kivo::WindowActivation
