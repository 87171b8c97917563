#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

#include "panels/PanelChoices.h"

namespace kivo {

// The control panel's texts: the labels of its choices and its lines.
namespace PanelText {
QString modeLabel(RecordMode mode);
QString modeSymbol(RecordMode mode);
QString sourceLabel(SourceKind kind);
QString resolutionLabel(CameraResolution r);
QString framingLabel(CameraFraming f);
QString backgroundLabel(CameraBackground b);
QString sizeLabel(BubbleSize s);
// "Display 2 (1920×1080)" for the display at a 0-based position.
QString displayLabel(size_t index, const DisplayInfo& display);
// "Owner – Title"; "App" without an owner, nothing after the dash without a title.
QString windowLabel(const WindowInfo& window);
// "Area 800×600" or "No area selected".
QString areaLine(const std::optional<AreaSelection>& area);
// The banner of a Wayland session: what is wrong, and what to do.
QString waylandTitle();
QString waylandHint();
// The header's account text: e-mail, "Signed in" or "Local only".
QString accountText(const std::optional<std::string>& userID, const std::optional<std::string>& email);
}  // namespace PanelText

}  // namespace kivo
