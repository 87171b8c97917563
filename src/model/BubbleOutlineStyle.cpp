/*
 * Converts outline colours between text and components. nsColor gathers six digits into one 24-bit
 * number and splits it into three bytes; hex rounds the components back to bytes, so its text
 * reads back as the same colour bytes.
 */
#include "model/BubbleOutlineStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kivo::BubbleOutlineStyle {

const std::vector<std::string>& presets() {
    static const std::vector<std::string> list{"#FACC15", "#1D4ED8", "#FFFFFF", "#0B1F4D"};
    return list;
}

std::optional<RgbColor> nsColor(std::string_view text) {
    auto strip = [](char c) { return c == '#' || c == ' '; };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    if (text.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "1D" gives 1 * 16 + 13 = 29.
        value = value * 16 + unsigned(digit);
    }
    return RgbColor{((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0};
}

std::string hex(const RgbColor& color) {
    auto byte = [](double c) {
        // clamp lets NaN through, and converting NaN to int is undefined.
        if (std::isnan(c)) c = 0;
        return int(std::round(std::clamp(c, 0.0, 1.0) * 255));
    };
    // Seven characters and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue));
    return text;
}

}  // namespace kivo::BubbleOutlineStyle
