/*
 * Turns the recording choices into their names and back, with one table for each enum. Both
 * directions search the same table, so a name from toString() reads back as the same value. The
 * ordered lists are separate from the tables, so a new mode, source kind or quality has to be
 * added to both.
 */
#include "model/RecordingChoices.h"

#include <array>

namespace kivo {

namespace {
// The match is exact, including case: "screen" is found and "Screen" gives nothing.
template <class E, size_t N>
std::optional<E> lookup(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
    for (const auto& [value, name] : table)
        if (name == text) return value;
    return std::nullopt;
}
// A value missing from the table gives an empty view rather than an error. The names are string
// literals, so a returned view stays valid.
template <class E, size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return {};
}

// The array size is written out, so it has to grow along with the entries.
constexpr std::array<std::pair<RecordMode, std::string_view>, 3> modes{
    {{RecordMode::screenAndCam, "screenAndCam"}, {RecordMode::screen, "screen"}, {RecordMode::cam, "cam"}}};
constexpr std::array<std::pair<SourceKind, std::string_view>, 3> kinds{
    {{SourceKind::display, "display"}, {SourceKind::window, "window"}, {SourceKind::area, "area"}}};
constexpr std::array<std::pair<Quality, std::string_view>, 2> qualities{
    {{Quality::hd1080, "hd1080"}, {Quality::uhd4k, "uhd4k"}}};
constexpr std::array<std::pair<DrawTool, std::string_view>, 2> tools{
    {{DrawTool::pen, "pen"}, {DrawTool::highlighter, "highlighter"}}};
}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<RecordMode>& allRecordModes() {
    static const std::vector<RecordMode> all{RecordMode::screenAndCam, RecordMode::screen, RecordMode::cam};
    return all;
}
const std::vector<SourceKind>& allSourceKinds() {
    static const std::vector<SourceKind> all{SourceKind::display, SourceKind::window, SourceKind::area};
    return all;
}
const std::vector<Quality>& allQualities() {
    static const std::vector<Quality> all{Quality::hd1080, Quality::uhd4k};
    return all;
}

std::string_view toString(RecordMode mode) {
    return nameOf(modes, mode);
}
std::string_view toString(SourceKind kind) {
    return nameOf(kinds, kind);
}
std::string_view toString(Quality quality) {
    return nameOf(qualities, quality);
}
std::string_view toString(DrawTool tool) {
    return nameOf(tools, tool);
}
std::optional<RecordMode> recordModeFromString(std::string_view text) {
    return lookup(modes, text);
}
std::optional<SourceKind> sourceKindFromString(std::string_view text) {
    return lookup(kinds, text);
}
std::optional<Quality> qualityFromString(std::string_view text) {
    return lookup(qualities, text);
}
std::optional<DrawTool> drawToolFromString(std::string_view text) {
    return lookup(tools, text);
}

// A width of 1279.9 shows as 1279, since nothing is rounded up.
std::string AreaSelection::label() const {
    // Whole numbers by truncation, as the platform's integer conversion does.
    return std::to_string(static_cast<long long>(width)) + "\u00D7" + std::to_string(static_cast<long long>(height));
}

}  // namespace kivo
