/*
 * Keeps the user's style presets in one JSON file and builds a new recording's first edit from the
 * starred one. Reads go to the file each time and put the fixed built-ins in front; a change reads
 * the list, alters it and writes it back whole. Nothing is cached, so the folder and the stored
 * star are the only lasting state. A file that did not read in full is set aside before it is
 * replaced. The two makeDefault() steps at the end use the same lookup without needing a store
 * object.
 */
#include "model/PresetStore.h"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"

namespace kivo {

namespace {
constexpr LogScope presetsLog("presets");
}  // namespace

namespace {

// Stands in when no star is stored and takes the star back when the starred preset is removed, so
// it has to remain the id of a built-in.
constexpr const char* fallbackId = "clean";

// The good entries travel together with the damage flag: readers can go on with what parsed, while
// write() learns that the file holds more than the list does.
struct ReadResult {
    std::vector<StylePreset> presets;
    bool exists = false;
    bool damaged = false;  // not JSON, not an array, or an entry that did not read
};

ReadResult readFile(const std::filesystem::path& file) {
    ReadResult result;
    auto bytes = AtomicFile::read(file);
    if (!bytes) return result;
    result.exists = true;
    Json::Value doc;
    try {
        doc = Json::parse(*bytes);
    } catch (const JsonError& e) {
        result.damaged = true;
        return result;
    }
    if (!doc.is_array()) {
        result.damaged = true;
        return result;
    }
    // The try sits inside the loop, so a bad entry costs only itself: three entries with a broken
    // second one give two presets and damaged = true.
    for (const auto& entry : doc) {
        try {
            result.presets.push_back(StylePreset::fromJson(entry));
        } catch (const JsonError&) {
            result.damaged = true;
        }
    }
    return result;
}

// The stamp has no colons or spaces, which suits a file name; 09:30:05 UTC ends it in T093005Z. It
// is exact only to the second, so write() has to handle equal stamps.
std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // Fills the local tm rather than the static buffer gmtime() shares between threads.
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

StylePreset builtIn(const char* id, const char* name, CanvasStyle::Aspect aspect, double padding, double corner,
                    double shadow, CanvasStyle::BackdropKind backdrop, const char* wallpaper,
                    CameraStyle::Layout layout, double size, CameraStyle::ZoomBehavior zoom, double scale) {
    StylePreset p;
    p.id = id;
    p.name = name;
    p.canvas.aspect = aspect;
    p.canvas.padding = padding;
    p.canvas.cornerRadius = corner;
    p.canvas.shadow = shadow;
    p.canvas.backdrop = backdrop;
    p.canvas.wallpaper = wallpaper;
    p.cursor = CursorStyle::base();
    p.cameraLayout = layout;
    p.cameraSize = size;
    p.cameraZoomBehavior = zoom;
    p.autoZoom = true;
    p.autoZoomScale = scale;
    p.builtIn = true;
    return p;
}

// The built-ins, then the readable presets of the folder's presets.json.
std::vector<StylePreset> presetsIn(const std::filesystem::path& folder) {
    auto list = PresetStore::builtIns();
    // Without this return an empty folder would make the path relative, and a presets.json in the
    // working directory would be read.
    if (folder.empty()) return list;
    auto user = readFile(folder / PresetStore::fileName).presets;
    // User presets go last because starred() takes the first match: one that reuses a built-in's
    // id cannot hide that built-in there.
    list.insert(list.end(), user.begin(), user.end());
    return list;
}

// The first preset of that id; the first built-in when none has it.
StylePreset starred(const std::vector<StylePreset>& presets, const std::string& id) {
    for (const auto& p : presets)
        if (p.id == id) return p;
    // front() needs a list that is not empty, which presetsIn() ensures by starting from the
    // built-ins.
    return presets.front();
}

}  // namespace

PresetStore::PresetStore(std::filesystem::path folder, SettingsStore& defaults)
    : folder_(std::move(folder)), defaults_(defaults) {}

std::vector<StylePreset> PresetStore::builtIns() {
    using A = CanvasStyle::Aspect;
    using B = CanvasStyle::BackdropKind;
    using L = CameraStyle::Layout;
    using Z = CameraStyle::ZoomBehavior;
    // The order matters: the first entry is what starred() falls back to when an id is unknown.
    return {
        builtIn("clean", "Clean", A::original, 0, 0, 0, B::none, "kivo-blue", L::pip, 0.28, Z::shrink, 1.8),
        builtIn("polished", "Polished", A::youtube, 0.08, 0.025, 0.5, B::wallpaper, "kivo-blue", L::pip, 0.28,
                Z::shrink, 2.0),
        builtIn("vertical", "Vertical social", A::vertical, 0.04, 0.025, 0.5, B::gradient, "kivo-blue", L::pip, 0.42,
                Z::none, 2.2),
        builtIn("presenter", "Presenter", A::youtube, 0.08, 0.025, 0.5, B::wallpaper, "kivo-graphite", L::side, 0.3,
                Z::none, 1.8),
    };
}

std::filesystem::path PresetStore::file() const {
    Folders::ensure(folder_);
    return folder_ / fileName;
}

std::vector<StylePreset> PresetStore::userPresets() const {
    return readFile(file()).presets;
}

std::vector<StylePreset> PresetStore::all() const {
    Folders::ensure(folder_);
    return presetsIn(folder_);
}

// Reads, changes and rewrites the whole list, so overlapping calls could lose a change. A preset
// saved again moves to the end: saving B over A, B, C gives A, C, B.
void PresetStore::save(const StylePreset& preset) const {
    auto list = userPresets();
    std::erase_if(list, [&](const StylePreset& p) { return p.id == preset.id; });
    list.push_back(preset);
    write(list);
}

void PresetStore::removeUserPreset(const std::string& id) const {
    auto list = userPresets();
    std::erase_if(list, [&](const StylePreset& p) { return p.id == id; });
    // The file is rewritten even when no preset had the id.
    write(list);
}

void PresetStore::remove(const std::string& id) const {
    removeUserPreset(id);
    if (defaults_.string(defaultKey).value_or(fallbackId) == id) defaults_.setString(defaultKey, fallbackId);
}

// A stored id that no preset has any more is no error; starred() then gives the first built-in.
StylePreset PresetStore::defaultPreset() const {
    return starred(all(), defaults_.string(defaultKey).value_or(fallbackId));
}

// The star comes from the store's own settings and the click marks from `choices`, where an unset
// flag counts as on. The result holds plain values and no reference to either store, so it can be
// handed to another thread.
NewEditSettings PresetStore::newEdit(const SettingsStore& choices) const {
    return {folder_, defaults_.string(defaultKey).value_or(fallbackId),
            choices.boolean("clickHighlights").value_or(true)};
}

void PresetStore::write(const std::vector<StylePreset>& presets) const {
    auto target = file();
    // Read again here because the caller's list no longer shows whether entries were skipped on
    // the way in.
    ReadResult current = readFile(target);
    if (current.exists && current.damaged) {
        auto aside = target;
        aside += ".bad-" + utcStamp();
        // A second damaged file within the same second gets "-2" after the stamp, a third "-3".
        for (int n = 2; std::filesystem::exists(aside); ++n) {
            aside = target;
            aside += ".bad-" + utcStamp() + "-" + std::to_string(n);
        }
        std::error_code ec;
        std::filesystem::rename(target, aside, ec);
        // Returning before the write keeps the damaged file in place as the only copy; the new
        // list is dropped.
        if (ec) {
            presetsLog.error(target.string() + " does not read and could not be moved aside (" + ec.message() +
                             "); not overwriting it");
            return;
        }
        presetsLog.warning(target.string() + " did not read in full; kept as " + aside.string());
    }
    Json::Value list = Json::Value::array();
    for (const auto& p : presets) list.push_back(p.toJson());
    try {
        AtomicFile::write(target, Json::pretty(list));
    } catch (const FileError& e) {
        presetsLog.error(e.what());
    }
}

EditProject EditProject::makeDefault(double duration, const EventLog* log, const NewEditSettings& settings) {
    return makeDefault(duration, log, starred(presetsIn(settings.presetFolder), settings.starredPreset),
                       settings.clickHighlights);
}

// The order of steps decides who wins: the recorded camera bubble is placed first, the preset goes
// over it, and then the bubble's size and the click setting override the preset.
EditProject EditProject::makeDefault(double duration, const EventLog* log, const StylePreset& preset,
                                     bool clickHighlights) {
    EditProject p = make(duration);
    double keptSize = p.camera.size;
    if (log && log->bubble) {
        auto rect = log->captureRect(0);
        // The width and height are divisors below, so an empty capture rectangle leaves the camera
        // as make() set it.
        if (rect && rect->width() > 0 && rect->height() > 0) {
            const auto& b = *log->bubble;
            p.camera.shape = b.background == "remove" ? "cutout" : b.shape;
            p.camera.outline = b.outline;
            // The bubble's centre as a fraction of the captured area: x = 1600 and width 200 in an
            // area 2000 wide from 0 give 1700 / 2000 = 0.85. A centre outside the area is pulled
            // to its edge.
            p.camera.x = std::clamp((b.x + b.width / 2 - rect->x()) / rect->width(), 0.0, 1.0);
            p.camera.y = std::clamp((b.y + b.height / 2 - rect->y()) / rect->height(), 0.0, 1.0);
            // Size is the share of the captured height, kept from 0.1 to 0.8: a bubble 50 high in
            // an area of 1000 gives 0.05 and is raised to 0.1.
            p.camera.size = std::clamp(b.height / rect->height(), 0.1, 0.8);
            keptSize = p.camera.size;
        }
    }
    preset.apply(p, log);
    // Only the pip layout takes the recorded size back; other layouts keep what apply() left. If
    // the rectangle was unusable, keptSize is still the size from make().
    if (log && log->bubble && preset.cameraLayout == CameraStyle::Layout::pip) p.camera.size = keptSize;
    // Has to follow apply(), or the preset's cursor style could bring the click effect back.
    if (!clickHighlights) p.cursor.clickEffect = CursorStyle::ClickEffect::none;
    p.regenerateAutoZooms(log);
    return p;
}

}  // namespace kivo
