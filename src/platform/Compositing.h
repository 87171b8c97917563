#pragma once

namespace kivo::Compositing {

// Whether a compositing manager owns the screen (the owner of the
// "_NET_WM_CM_S<screen>" selection): only then are see-through windows drawn
// over what lies under them; without one their clear parts come out black.
// False without an X display. Main thread.
bool active();

}  // namespace kivo::Compositing
