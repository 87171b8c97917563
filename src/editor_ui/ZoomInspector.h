#pragma once

#include "editor_ui/InspectorTab.h"

class QCheckBox;
class QPushButton;

namespace kivo {

class ValueSlider;

// The Zoom tab: automatic zooms from clicks, the follow-the-cursor mode for
// the whole video, and the zoom selected in the timeline.
class ZoomInspector : public InspectorTab {
    Q_OBJECT
public:
    explicit ZoomInspector(EditorSession& session, QWidget* parent = nullptr);

    // "%lld zooms from %lld clicks".
    static QString countText(int zooms, int clicks);

    // Controls by their text; null when not shown.
    QPushButton* deleteButton() const { return delete_; }

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override;

private:
    QPushButton* delete_ = nullptr;
};

}  // namespace kivo
