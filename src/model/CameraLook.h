#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/BubbleShape.h"
#include "model/ShapePath.h"

namespace kivo {

// String-valued choices of the camera's look; raw values are the case names,
// the lists are in picker order, and any other text makes nothing.
enum class BubbleSize { small, medium, large, extraLarge };
enum class CameraBackground { normal, blur, remove };
enum class CameraResolution { hd720, hd1080, uhd4k };
enum class CameraFraming { original, wide, square, classic, portrait, tall, social };

const std::vector<BubbleSize>& allBubbleSizes();
const std::vector<CameraBackground>& allCameraBackgrounds();
const std::vector<CameraResolution>& allCameraResolutions();
const std::vector<CameraFraming>& allCameraFramings();

std::string_view toString(BubbleSize v);
std::string_view toString(CameraBackground v);
std::string_view toString(CameraResolution v);
std::string_view toString(CameraFraming v);

std::optional<BubbleSize> bubbleSizeFromString(std::string_view text);
std::optional<CameraBackground> cameraBackgroundFromString(std::string_view text);
std::optional<CameraResolution> cameraResolutionFromString(std::string_view text);
std::optional<CameraFraming> cameraFramingFromString(std::string_view text);

// Bubble height for normal and blurred backgrounds, and for the cut-out.
double bubbleDiameter(BubbleSize size);
double cutoutHeight(BubbleSize size);
// Width / height of the camera-only picture; `original` is the camera's own.
double aspect(CameraFraming framing, double cameraAspect);

// How the camera is shown while recording.
struct CameraLook {
    BubbleSize size = BubbleSize::medium;
    BubbleShape shape = BubbleShape::circle;
    CameraBackground background = CameraBackground::normal;
    bool mirror = true;
    std::string outline = "#FACC15";  // anything nsColor does not read: no outline
    bool camOnly = false;
    CameraResolution resolution = CameraResolution::hd1080;
    CameraFraming framing = CameraFraming::original;
    double cameraAspect = 16.0 / 9.0;

    // The bubble window's size in whole points. `visibleScreen` is the main
    // screen's usable area (without panels and docks), nothing without a
    // screen; only the camera-only mode uses it.
    QSizeF frameSize(const std::optional<QSizeF>& visibleScreen = std::nullopt) const;

    // The path that masks and outlines the picture, for bounds whose origin
    // is at the lower left with y upward (flip once more where Qt draws).
    ShapePath outlinePath(const QRectF& bounds) const;

    friend bool operator==(const CameraLook&, const CameraLook&) = default;
};

}  // namespace kivo
