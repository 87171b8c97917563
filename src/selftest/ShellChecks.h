#pragma once

#include <filesystem>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// "toast": eight toasts in quick succession, then a wait until the last one
// has been dismissed; reaching the end is the pass.
QCoro::Task<bool> toast();

// "render": the control panel drawn in the light and the dark look into
// panel-light.png and panel-dark.png; passes when both stay 360 points wide.
bool render(const std::filesystem::path& folder);

}  // namespace kivo::SelfTest
