#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A built-in gradient backdrop.
struct Wallpaper {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    std::string id;
    std::string name;
    std::string from;
    std::string to;
    double angle = 0;                 // degrees
    std::optional<std::string> glow;  // colour of a soft radial glow, if any
    Point glowAt{0.8, 0.2};           // fractions of the canvas, y from the top

    bool operator==(const Wallpaper&) const = default;

    static const std::vector<Wallpaper>& all();
    // The row with that id, else the first ("kivo-blue").
    static const Wallpaper& named(std::string_view id);
};

}  // namespace kivo
