#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// An sRGB colour with components 0...1 (opaque).
struct RgbColor {
    double red = 0, green = 0, blue = 0;
    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// The one conversion between outline texts ("#FACC15") and colours.
namespace BubbleOutlineStyle {

// The swatches offered wherever an outline colour is chosen, in order.
const std::vector<std::string>& presets();

// Six hexadecimal digits after stripping "#" and blanks at both ends (other
// white space counts); nothing otherwise, so "none" means no outline.
std::optional<RgbColor> nsColor(std::string_view text);

// "#RRGGBB" in upper case; components clamped to 0...1 and rounded.
std::string hex(const RgbColor& color);

}  // namespace BubbleOutlineStyle
}  // namespace kivo
