#pragma once

#include <QSizeF>
#include <QString>

#include <string>
#include <vector>

#include "render/EditorExport.h"

namespace kivo {

class SettingsStore;
struct EditProject;

// The export sheet's three remembered choices and their option table.
// Stored values outside the table read as the default, so a damaged or
// hand-edited setting can never ask for 0 frames per second.
struct ExportChoices {
    static constexpr const char* shortSideKey = "exportShortSide";
    static constexpr const char* fpsKey = "exportFPS";
    static constexpr const char* codecKey = "exportCodec";
    static constexpr double defaultShortSide = 1080;
    static constexpr int defaultFPS = 60;

    template <typename T>
    struct Option {
        QString label;
        T value;
    };
    static const std::vector<Option<double>>& resolutions();
    static const std::vector<Option<int>>& frameRates();
    static const std::vector<Option<std::string>>& formats();

    double shortSide = defaultShortSide;
    int fps = defaultFPS;
    std::string codec = "h264";  // the stored text; only exactly "hevc" means HEVC

    static ExportChoices read(const SettingsStore& settings);
    bool isHEVC() const { return codec == "hevc"; }
    // What the session exports with: no bit rate (the encoder picks one) and no
    // bound on the long side.
    EditorExport::Options options() const;

    // "1920 × 1080, 1:05.3": the size the export makes and the edit's length.
    static QString sizeLine(QSizeF canvas, double outputDuration);

    bool operator==(const ExportChoices&) const = default;
};

}  // namespace kivo
