/*
 * Declares the captions tab, whose widgets are made in build() and then reached through plain
 * pointers. Those pointers describe the latest build, so callers should fetch them again after a
 * rebuild and expect null for controls that were not made.
 */
#pragma once

#include <vector>

#include "editor_ui/InspectorTab.h"

class QAbstractButton;
class QCheckBox;
class QLabel;

namespace kivo {

class CaptionRow;
class ColorSwatch;
class InspectorSection;
class SegmentedControl;
class ValueSlider;

// The Captions tab: transcribing the recording's speech, showing and styling
// the captions, and the transcript line by line.
class CaptionsInspector : public InspectorTab {
    Q_OBJECT
public:
    static const std::vector<std::string>& highlights();

    explicit CaptionsInspector(EditorSession& session, QWidget* parent = nullptr);

    // Null once the project has caption lines.
    QAbstractButton* generateButton() const { return generate_; }
    // Null while the project has no caption lines.
    QAbstractButton* againButton() const { return again_; }
    QLabel* status() const { return status_; }
    SegmentedControl* lookPicker() const { return look_; }
    SegmentedControl* positionPicker() const { return position_; }
    ValueSlider* sizeSlider() const { return size_; }
    // Empty unless there are lines and the look is bold.
    const std::vector<ColorSwatch*>& swatches() const { return swatches_; }
    // In the order of the project's caption lines at the time of the build.
    const std::vector<CaptionRow*>& rows() const { return rows_; }

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override;

private:
    // One builder per section, top to bottom.
    QWidget* captionsSection();
    QWidget* styleSection();
    QWidget* highlightRow();
    QWidget* transcriptSection();
    void markActive();

    // The pointers below give access to the widgets and don't delete them.
    QAbstractButton* generate_ = nullptr;
    QAbstractButton* again_ = nullptr;
    QLabel* status_ = nullptr;
    SegmentedControl* look_ = nullptr;
    SegmentedControl* position_ = nullptr;
    ValueSlider* size_ = nullptr;
    std::vector<ColorSwatch*> swatches_;
    std::vector<CaptionRow*> rows_;
};

}  // namespace kivo
