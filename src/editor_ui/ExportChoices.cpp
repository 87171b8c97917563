/*
 * Holds the tables of export options and turns stored settings into what an export runs with.
 * read() starts from the defaults and replaces them with stored values, and options() maps the
 * result to the exporter's types. The export sheet uses positions in the tables as control
 * indexes.
 */
#include "editor_ui/ExportChoices.h"

#include <cmath>

#include "editor_ui/TimelineGeometry.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"

namespace kivo {

namespace {
constexpr LogScope choicesLog("editor");
}  // namespace

const std::vector<ExportChoices::Option<double>>& ExportChoices::resolutions() {
    static const std::vector<Option<double>> table{
        {QStringLiteral("720p"), 720},
        {QStringLiteral("1080p"), 1080},
        {QStringLiteral("1440p"), 1440},
        {QStringLiteral("4K"), 2160},
    };
    return table;
}

const std::vector<ExportChoices::Option<int>>& ExportChoices::frameRates() {
    static const std::vector<Option<int>> table{
        {QStringLiteral("30 fps"), 30},
        {QStringLiteral("60 fps"), 60},
    };
    return table;
}

const std::vector<ExportChoices::Option<std::string>>& ExportChoices::formats() {
    // ExportSheet::refresh() selects index 0 for H.264 and 1 for HEVC, so the order of these rows
    // has to stay.
    static const std::vector<Option<std::string>> table{
        {QStringLiteral("H.264 (most compatible)"), "h264"},
        {QStringLiteral("HEVC (smaller files)"), "hevc"},
    };
    return table;
}

namespace {
// Compares in the stored value's own type. read() casts to int only after a match, so a huge
// number can't wrap into an offered rate.
template <typename T, typename U>
bool inTable(const std::vector<ExportChoices::Option<T>>& table, U value) {
    for (const auto& option : table) {
        if (option.value == value) return true;
    }
    return false;
}
}  // namespace

ExportChoices ExportChoices::read(const SettingsStore& settings) {
    ExportChoices choices;
    if (auto side = settings.number(shortSideKey)) {
        if (inTable(resolutions(), *side)) {
            choices.shortSide = *side;
        } else {
            choicesLog.warning("stored export short side " + std::to_string(*side) + " is not offered; using 1080");
        }
    }
    if (auto fps = settings.integer(fpsKey)) {
        // A stored 30 is taken; a stored 24 is not in the table, so fps stays at 60.
        if (inTable(frameRates(), *fps)) {
            choices.fps = static_cast<int>(*fps);
        } else {
            choicesLog.warning("stored export frame rate " + std::to_string(*fps) + " is not offered; using 60");
        }
    }
    // Not checked against the table: an unknown text is kept as it is, and isHEVC() then makes it
    // H.264.
    if (auto codec = settings.string(codecKey)) choices.codec = *codec;
    return choices;
}

EditorExport::Options ExportChoices::options() const {
    EditorExport::Options options;
    options.shortSide = shortSide;
    options.fps = fps;
    options.codec = isHEVC() ? EditorExport::Codec::hevc : EditorExport::Codec::h264;
    return options;
}

QString ExportChoices::sizeLine(QSizeF canvas, double outputDuration) {
    // Rounded to whole pixels: a canvas of 1919.6 by 1080 reads "1920 × 1080".
    return QStringLiteral("%1 × %2, ")
               .arg(static_cast<long long>(std::lround(canvas.width())))
               .arg(static_cast<long long>(std::lround(canvas.height()))) +
           TimelineGeometry::clock(outputDuration);
}

}  // namespace kivo
