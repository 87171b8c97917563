/*
 * Turns the panel's choices and state into the strings it shows. The functions keep no state and
 * don't call one another, so each can be changed alone. Enum values map through a switch; the
 * remaining texts are built from the values passed in or are fixed.
 */
#include "panels/ControlPanelTexts.h"

namespace kivo {

namespace PanelText {

QString modeLabel(RecordMode m) {
    switch (m) {
        case RecordMode::screenAndCam:
            return "Screen + Cam";
        case RecordMode::screen:
            return "Screen";
        case RecordMode::cam:
            return "Cam";
    }
    // Reached only by a value outside the cases above, which yields an empty string; the other
    // switches here end the same way.
    return {};
}

QString modeSymbol(RecordMode m) {
    switch (m) {
        case RecordMode::screenAndCam:
            return "person.crop.rectangle";
        case RecordMode::screen:
            return "display";
        case RecordMode::cam:
            return "web.camera";
    }
    return {};
}

QString sourceLabel(SourceKind k) {
    switch (k) {
        case SourceKind::display:
            return "Full screen";
        case SourceKind::window:
            return "Window";
        case SourceKind::area:
            return "Custom area";
    }
    return {};
}

QString resolutionLabel(CameraResolution r) {
    switch (r) {
        case CameraResolution::hd720:
            return "720p";
        case CameraResolution::hd1080:
            return "1080p";
        case CameraResolution::uhd4k:
            return "4K";
    }
    return {};
}

// Ratios read width to height, so wide is 16:9 and portrait is 9:16.
QString framingLabel(CameraFraming f) {
    switch (f) {
        case CameraFraming::original:
            return "Original";
        case CameraFraming::wide:
            return "16:9";
        case CameraFraming::square:
            return "1:1";
        case CameraFraming::classic:
            return "4:3";
        case CameraFraming::portrait:
            return "9:16";
        case CameraFraming::tall:
            return "3:4";
        case CameraFraming::social:
            return "4:5";
    }
    return {};
}

QString backgroundLabel(CameraBackground b) {
    switch (b) {
        case CameraBackground::normal:
            return "Normal";
        case CameraBackground::blur:
            return "Blur";
        case CameraBackground::remove:
            return "Remove";
    }
    return {};
}

QString sizeLabel(BubbleSize s) {
    switch (s) {
        case BubbleSize::small:
            return "S";
        case BubbleSize::medium:
            return "M";
        case BubbleSize::large:
            return "L";
        case BubbleSize::extraLarge:
            return "XL";
    }
    return {};
}

// Position 0 reads "Display 1". The casts drop any fraction of the frame's size, so the label
// shows whole numbers.
QString displayLabel(size_t index, const DisplayInfo& d) {
    return QStringLiteral("Display %1 (%2\u00D7%3)")
        .arg(index + 1)
        .arg(static_cast<long long>(d.frame.width()))
        .arg(static_cast<long long>(d.frame.height()));
}

// Joined with + instead of arg(), so a title that itself contains "%1" comes through unchanged.
QString windowLabel(const WindowInfo& w) {
    return QString::fromStdString(w.appName.empty() ? std::string("App") : w.appName) + QStringLiteral(" \u2013 ") +
           QString::fromStdString(w.title);
}

QString areaLine(const std::optional<AreaSelection>& area) {
    return area ? QStringLiteral("Area ") + QString::fromStdString(area->label()) : QStringLiteral("No area selected");
}

QString waylandTitle() {
    return QStringLiteral("KIVO records X11 sessions only.");
}

QString waylandHint() {
    // The curly quotes take several bytes each in a narrow literal, hence the explicit UTF-8
    // decoding.
    return QString::fromUtf8(
        "This is a Wayland session, where a recording would come out black. Log out, choose \u201CGNOME on Xorg\u201D "
        "or \u201CPlasma (X11)\u201D on the login screen (in its session menu), log in and start KIVO again. The "
        "editor, the library and uploads work here.");
}

// The user ID decides first: without one the text is "Local only" even if an e-mail is present.
// The ID itself is never shown. For the e-mail too, presence counts and not content, so an empty
// string would give an empty text.
QString accountText(const std::optional<std::string>& userID, const std::optional<std::string>& email) {
    if (!userID) return "Local only";
    return email ? QString::fromStdString(*email) : QStringLiteral("Signed in");
}

}  // namespace PanelText

}  // namespace kivo
