#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/StylePreset.h"

namespace kivo {

class SettingsStore;

// What a recording's first edit takes from the user's settings
// (EditProject::makeDefault). The settings belong to the main thread, so they
// are read there (PresetStore::newEdit); the presets file is read where the
// edit is made, on any thread. The default value is the built-in style with
// click marks, whatever the user chose.
struct NewEditSettings {
    std::filesystem::path presetFolder;   // holds presets.json; empty: the built-ins only
    std::string starredPreset = "clean";  // "defaultStylePreset"
    bool clickHighlights = true;          // "clickHighlights"
};

// The user's style presets in presets.json and the starred default
// ("defaultStylePreset"). Every read goes to the file and every change
// rewrites it; nothing throws. Main thread (or one caller at a time).
class PresetStore {
public:
    static constexpr const char* fileName = "presets.json";
    static constexpr const char* defaultKey = "defaultStylePreset";

    // `folder` holds presets.json (created when needed); `defaults` holds the
    // starred id. Both are borrowed.
    PresetStore(std::filesystem::path folder, SettingsStore& defaults);

    // "clean", "polished", "vertical", "presenter", made afresh.
    static std::vector<StylePreset> builtIns();

    std::filesystem::path file() const;
    // The store of the starred id, as lent.
    SettingsStore& defaults() const { return defaults_; }

    // The readable presets of presets.json; an entry that does not read is
    // skipped on its own.
    std::vector<StylePreset> userPresets() const;
    std::vector<StylePreset> all() const;  // built-ins, then user presets

    // Replaces any preset of the same id and appends this one at the end.
    void save(const StylePreset& preset) const;
    // Removes the presets with that id; a starred one gives the star back to
    // "clean".
    void remove(const std::string& id) const;
    // Only the file's part of remove(): the star is left alone, so any
    // thread may call it (one caller at a time).
    void removeUserPreset(const std::string& id) const;

    StylePreset defaultPreset() const;

    // This folder, the starred id and "clickHighlights" of `choices` (the
    // recording settings). Main thread, as the settings are.
    NewEditSettings newEdit(const SettingsStore& choices) const;

private:
    // Writes the list. A presets.json that exists but does not read in full
    // is first moved aside to presets.json.bad-<UTC time> so no preset the
    // user saved is lost; when it cannot be moved, nothing is written.
    void write(const std::vector<StylePreset>& presets) const;

    std::filesystem::path folder_;
    SettingsStore& defaults_;
};

}  // namespace kivo
