#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/BubbleShape.h"
#include "model/CameraLook.h"
#include "model/RecordingChoices.h"

namespace kivo {

// Everything a user picks in the control panel and the settings window, as
// one value: a change is a new value, compared as a whole. The display and
// window are chosen per session and not stored; the rest is.
struct PanelChoices {
    RecordMode mode = RecordMode::screenAndCam;
    SourceKind sourceKind = SourceKind::display;
    std::optional<uint32_t> displayID;
    std::optional<uint32_t> windowID;
    bool useMicrophone = true;
    std::string microphoneID;
    bool useSystemAudio = true;
    std::string cameraID;
    bool countdown = true;
    Quality quality = Quality::uhd4k;
    bool clickHighlights = true;
    bool autoUpload = true;
    bool openEditorAfterRecording = true;
    BubbleSize bubbleSize = BubbleSize::medium;
    BubbleShape bubbleShape = BubbleShape::circle;
    CameraBackground cameraBackground = CameraBackground::normal;
    bool mirrorCamera = true;
    std::string bubbleOutline = "#FACC15";
    CameraResolution cameraResolution = CameraResolution::hd1080;
    CameraFraming cameraFraming = CameraFraming::original;

    friend bool operator==(const PanelChoices&, const PanelChoices&) = default;
};

}  // namespace kivo
