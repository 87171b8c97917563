#pragma once

#include <string>

namespace kivo::SelfTest {

// "shapes": for each bubble shape, its centre lies inside the outline and
// the frame's corner outside (a click there falls through the bubble
// window); draws all eight into a 2560 x 320 strip saved as PNG at `output`.
bool shapes(const std::string& output);

}  // namespace kivo::SelfTest
