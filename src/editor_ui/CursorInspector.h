#pragma once

#include "editor_ui/InspectorTab.h"

class QCheckBox;
class QLabel;

namespace kivo {

class ColorRow;
class SegmentedControl;
class ValueSlider;

// The Cursor tab: how the recorded pointer is redrawn (when the recording
// kept it out of the video) and the click effect with its colour.
class CursorInspector : public InspectorTab {
    Q_OBJECT
public:
    explicit CursorInspector(EditorSession& session, QWidget* parent = nullptr);

    // "1 click in this recording", "12 clicks in this recording".
    static QString clicksText(int count);

    SegmentedControl* effectPicker() const { return effect_; }
    ColorRow* colorRow() const { return color_; }

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override;

private:
    SegmentedControl* effect_ = nullptr;
    ColorRow* color_ = nullptr;
};

}  // namespace kivo
