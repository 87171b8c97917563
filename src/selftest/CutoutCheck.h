#pragma once

#include <string>

namespace kivo::SelfTest {

// "cutout": finds the person in the photograph at `image`, composes it with a
// blurred and with a removed background (mirrored, as the camera shows it),
// checks that removal leaves a corner transparent and writes
// camera-blur.png and camera-remove.png into the folder `output`.
bool cutout(const std::string& image, const std::string& output);

}  // namespace kivo::SelfTest
