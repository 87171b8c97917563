/*
 * Turns the camera's look choices into names, point sizes and a mask outline. The name tables are
 * indexed by each enum's numeric value: toString reads a table by index, parse searches it to get
 * back to the value, and every walks it to build the lists. frameSize and outlinePath test the
 * same cases in the same order (camera-only, removed background, bubble shape), so a size and its
 * outline belong to the same mode.
 */
#include "model/CameraLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kivo {

namespace {
// Each table must list its names in the order of its enum, because position and value are taken as
// the same number. One name too few still compiles and leaves an empty entry at the end.
constexpr std::array<std::string_view, 4> kSizes{"small", "medium", "large", "extraLarge"};
constexpr std::array<std::string_view, 3> kBackgrounds{"normal", "blur", "remove"};
constexpr std::array<std::string_view, 3> kResolutions{"hd720", "hd1080", "uhd4k"};
constexpr std::array<std::string_view, 7> kFramings{"original", "wide", "square", "classic",
                                                    "portrait", "tall", "social"};

// The match is exact and case-sensitive: "blur" sits at index 1 of kBackgrounds and so gives
// CameraBackground::blur.
template <class E, size_t N>
std::optional<E> parse(const std::array<std::string_view, N>& names, std::string_view text) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return E(i);
    return std::nullopt;
}

template <class E, size_t N>
std::vector<E> every(const std::array<std::string_view, N>&) {
    std::vector<E> all;
    for (size_t i = 0; i < N; ++i) all.push_back(E(i));
    return all;
}
}  // namespace

// Built on the first call and kept for the rest of the run, so callers may hold on to the
// reference.
const std::vector<BubbleSize>& allBubbleSizes() {
    static const auto all = every<BubbleSize>(kSizes);
    return all;
}
const std::vector<CameraBackground>& allCameraBackgrounds() {
    static const auto all = every<CameraBackground>(kBackgrounds);
    return all;
}
const std::vector<CameraResolution>& allCameraResolutions() {
    static const auto all = every<CameraResolution>(kResolutions);
    return all;
}
const std::vector<CameraFraming>& allCameraFramings() {
    static const auto all = every<CameraFraming>(kFramings);
    return all;
}

std::string_view toString(BubbleSize v) {
    return kSizes[size_t(v)];
}
std::string_view toString(CameraBackground v) {
    return kBackgrounds[size_t(v)];
}
std::string_view toString(CameraResolution v) {
    return kResolutions[size_t(v)];
}
std::string_view toString(CameraFraming v) {
    return kFramings[size_t(v)];
}

std::optional<BubbleSize> bubbleSizeFromString(std::string_view t) {
    return parse<BubbleSize>(kSizes, t);
}
std::optional<CameraBackground> cameraBackgroundFromString(std::string_view t) {
    return parse<CameraBackground>(kBackgrounds, t);
}
std::optional<CameraResolution> cameraResolutionFromString(std::string_view t) {
    return parse<CameraResolution>(kResolutions, t);
}
std::optional<CameraFraming> cameraFramingFromString(std::string_view t) {
    return parse<CameraFraming>(kFramings, t);
}

double bubbleDiameter(BubbleSize size) {
    switch (size) {
        case BubbleSize::small:
            return 140;
        case BubbleSize::medium:
            return 200;
        case BubbleSize::large:
            return 300;
        case BubbleSize::extraLarge:
            return 420;
    }
    return 200;
}

// Each height is 1.25 times the bubble's for the same size, e.g. 250 against 200 for medium.
double cutoutHeight(BubbleSize size) {
    switch (size) {
        case BubbleSize::small:
            return 175;
        case BubbleSize::medium:
            return 250;
        case BubbleSize::large:
            return 375;
        case BubbleSize::extraLarge:
            return 525;
    }
    return 250;
}

double aspect(CameraFraming framing, double cameraAspect) {
    switch (framing) {
        case CameraFraming::original:
            return cameraAspect;
        case CameraFraming::wide:
            return 16.0 / 9.0;
        case CameraFraming::square:
            return 1;
        case CameraFraming::classic:
            return 4.0 / 3.0;
        case CameraFraming::portrait:
            return 9.0 / 16.0;
        case CameraFraming::tall:
            return 3.0 / 4.0;
        case CameraFraming::social:
            return 4.0 / 5.0;
    }
    return cameraAspect;
}

QSizeF CameraLook::frameSize(const std::optional<QSizeF>& visibleScreen) const {
    if (camOnly) {
        double a = aspect(framing, cameraAspect);
        // On a 1920 by 1080 area at 16:9 the three limits are 1536, 1536 and 1280, giving 1280 by
        // 720. Without a screen, 720 * a = 1280 is cut to 1152, giving 1152 by 648.
        double width = visibleScreen
                           ? std::min({a * 0.8 * visibleScreen->height(), 0.8 * visibleScreen->width(), 1280.0})
                           : std::min(720 * a, 1152.0);
        return {std::round(width), std::round(width / a)};
    }
    if (background == CameraBackground::remove) {
        double height = cutoutHeight(size);
        return {std::round(cameraAspect * height), height};
    }
    return BubbleShapes::frameSize(shape, bubbleDiameter(size));
}

ShapePath CameraLook::outlinePath(const QRectF& bounds) const {
    ShapePath path;
    if (camOnly) {
        path.addRoundedRect(bounds, 16);
    } else if (background == CameraBackground::remove) {
        path.addRoundedRect(bounds, 0);
    } else {
        // Bubble shapes are laid out with y downward, these bounds with y upward. The sum top +
        // bottom is the constant for which y -> sum - y swaps the two edges and keeps the outline
        // inside the bounds. The rounded rectangles above look the same either way up and need no
        // flip.
        path = BubbleShapes::path(shape, bounds).flippedVertically(bounds.top() + bounds.bottom());
    }
    return path;
}

}  // namespace kivo
