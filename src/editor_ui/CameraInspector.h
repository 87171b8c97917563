#pragma once

#include <QString>

#include <vector>

#include "editor_ui/InspectorTab.h"
#include "model/CameraStyle.h"

class QComboBox;
class QPushButton;

namespace kivo {

class ChoiceTile;
class InspectorSection;
class MenuButton;
class ValueSlider;
struct EditProject;

// The Camera tab: the whole video's camera layout, the bubble and the
// side-by-side width where those layouts are used, and the layout changes
// over time with a menu that adds one at the playhead.
class CameraInspector : public InspectorTab {
    Q_OBJECT
public:
    struct Layout {
        CameraStyle::Layout layout;
        const char* name;
        const char* symbol;
    };
    // Hidden, Bubble, Side by side, Full camera: every layout list's order.
    static const std::vector<Layout>& layouts();
    struct Corner {
        double x, y;
        const char* symbol;
    };
    static const std::vector<Corner>& corners();
    // Whether a layout is used anywhere: as the whole video's or a change's.
    static bool uses(const EditProject& project, CameraStyle::Layout layout);
    // "0:02.0–0:07.0" on the output timeline.
    static QString rangeText(const EditProject& project, const CameraSegment& segment);

    explicit CameraInspector(EditorSession& session, QWidget* parent = nullptr);

    const std::vector<ChoiceTile*>& layoutTiles() const { return tiles_; }
    const std::vector<QPushButton*>& cornerButtons() const { return corners_; }
    MenuButton* addMenu() const { return add_; }
    // The layout picker and trash button of a change's row.
    QComboBox* rowPicker(const std::string& id) const;
    QPushButton* rowDelete(const std::string& id) const;

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override;

private:
    // One builder per section, top to bottom.
    QWidget* layoutSection();
    QWidget* bubbleSection();
    QWidget* cornerRow();
    QWidget* sideSection();
    QWidget* changesSection();
    QWidget* changeRow(const CameraSegment& segment);
    void addCameraSlider(InspectorSection* section, const char* title, double CameraStyle::*field, double lower,
                         double upper, const char* name);

    std::vector<ChoiceTile*> tiles_;
    std::vector<QPushButton*> corners_;
    MenuButton* add_ = nullptr;
};

}  // namespace kivo
