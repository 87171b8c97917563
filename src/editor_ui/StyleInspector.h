#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/CanvasStyle.h"
#include "model/PresetStore.h"
#include "model/StylePreset.h"

class QLineEdit;
class QPushButton;

namespace kivo {

class EditorSession;
class ElidedLabel;
class SettingsStore;

// The Style presets tab: the built-in and the user's presets, each applied to
// the edit in one click; the star marks the preset new recordings start from;
// the current look saved as a new preset. presets.json is written only
// through PresetStore, which moves a damaged file aside instead of
// overwriting it, on the file queue: a saved or deleted preset shows once
// the file is written. Main thread.
class StyleInspector : public QWidget {
    Q_OBJECT
public:
    // The presets in the folder of `presets` (copied) and the star in its
    // defaults store, which stays borrowed.
    StyleInspector(EditorSession& session, const PresetStore& presets, QWidget* parent = nullptr);

    // "16:9 · Bubble · zoom 2.0×".
    static QString summary(const StylePreset& preset);

    const std::vector<StylePreset>& presets() const { return presets_; }
    const std::string& defaultID() const { return defaultID_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    // The row's buttons by preset id; null when the row has none.
    QPushButton* starButton(const std::string& id) const;
    QPushButton* deleteButton(const std::string& id) const;
    QPushButton* applyButton(const std::string& id) const;
    ElidedLabel* summaryLabel(const std::string& id) const;

    void save();
    void star(const std::string& id);
    void remove(const std::string& id);

private:
    void load();
    void buildRows();
    // Runs change on the file queue (presets.json is fsync'd), then shows the
    // presets as they read afterwards.
    void changeStore(std::function<void(const PresetStore&)> change);

    EditorSession& session_;
    PresetStore store_;
    SettingsStore& defaults_;
    std::vector<StylePreset> presets_;
    std::string defaultID_;
    QWidget* rows_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* save_ = nullptr;
};

// A small picture of a preset's backdrop with the recorded screen over it.
class PresetSwatch : public QWidget {
    Q_OBJECT
public:
    explicit PresetSwatch(CanvasStyle canvas, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 22}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CanvasStyle canvas_;
};

}  // namespace kivo
