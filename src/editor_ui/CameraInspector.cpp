/*
 * Fills an inspector column with controls for the project's camera style and its list of layout
 * changes. build() chooses the sections from what the project uses, and each control writes back
 * through the session as a named edit. Values then travel the other way through callbacks handed
 * to onRefresh(), which read the project afresh and update widgets that already exist. What such a
 * callback cannot update, such as which sections and rows there are, goes into the key that
 * shape() returns, so a new dependency in build() belongs there too.
 */
#include "editor_ui/CameraInspector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/ChoiceTile.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"
#include "editor_ui/MenuButton.h"
#include "editor_ui/TimelineGeometry.h"
#include "model/BubbleShape.h"
#include "ui/Brand.h"
#include "ui/BubblePickers.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace P = InspectorParts;

// A row's position must equal the numeric value of its layout: the chip and the change rows index
// this table with the enum, and changeRow() turns a picker's index straight back into a layout.
const std::vector<CameraInspector::Layout>& CameraInspector::layouts() {
    using L = CameraStyle::Layout;
    // Built on the first call and kept until the program ends, so references to the entries stay
    // valid inside callbacks.
    static const std::vector<Layout> table{
        {L::hidden, "Hidden", "video.slash"},
        {L::pip, "Bubble", "pip"},
        {L::side, "Side by side", "rectangle.split.2x1"},
        {L::full, "Full camera", "person.crop.rectangle"},
    };
    return table;
}

// Positions are fractions written to the same x and y fields as the Across and Down sliders.
// Opposite corners mirror each other about the middle: 0.12 and 0.88 add up to 1, as do 0.18 and
// 0.82.
const std::vector<CameraInspector::Corner>& CameraInspector::corners() {
    static const std::vector<Corner> table{
        {0.12, 0.18, "arrow.up.left"},
        {0.88, 0.18, "arrow.up.right"},
        {0.12, 0.82, "arrow.down.left"},
        {0.88, 0.82, "arrow.down.right"},
    };
    return table;
}

// A layout counts even if just one change has it: a video that is hidden as a whole but has one
// bubble change still needs the bubble's settings.
bool CameraInspector::uses(const EditProject& project, CameraStyle::Layout layout) {
    if (project.camera.layout == layout) return true;
    for (const CameraSegment& s : project.cameraSegments) {
        if (s.layout == layout) return true;
    }
    return false;
}

// Both ends are stored in recording time and converted here, so the text can change after an edit
// elsewhere in the timeline even though the segment did not.
QString CameraInspector::rangeText(const EditProject& project, const CameraSegment& segment) {
    return TimelineGeometry::clock(project.outputPosition(segment.start)) + QStringLiteral("–") +
           TimelineGeometry::clock(project.outputPosition(segment.end));
}

// The first load is started here because virtual calls made in the base constructor would not
// reach this class's build() and shape().
CameraInspector::CameraInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    reload();
}

// Looks the picker up by the object name that changeRow() gives it. The result is null when no row
// has this id.
QComboBox* CameraInspector::rowPicker(const std::string& id) const {
    return findChild<QComboBox*>(QString::fromStdString("layout-" + id));
}

// Works like rowPicker(), with the trash button's prefix, and is also null for an unknown id.
QPushButton* CameraInspector::rowDelete(const std::string& id) const {
    return findChild<QPushButton*>(QString::fromStdString("delete-" + id));
}

// Starts with four digits for the yes-or-no conditions in build(): a recording with a camera, a
// bubble in use, no side by side and a shape other than cutout gives "1100|". The shape, the
// outline and the ids of the changes follow.
QString CameraInspector::shape() const {
    const EditProject& project = session_.project();
    QString key = QStringLiteral("%1%2%3%4|")
                      .arg(session_.hasCamera() ? 1 : 0)
                      .arg(uses(project, CameraStyle::Layout::pip) ? 1 : 0)
                      .arg(uses(project, CameraStyle::Layout::side) ? 1 : 0)
                      .arg(project.camera.shape == "cutout" ? 1 : 0);
    // The shape and outline pickers show their choice only when built.
    key += QString::fromStdString(project.camera.shape + "|" + project.camera.outline + "|");
    // Ids alone are enough here, since a row's range and layout are brought up to date by its
    // refresh callback. Adding, removing or reordering changes alters the key.
    for (const CameraSegment& s : project.cameraSegments) key += QString::fromStdString(s.id) + QLatin1Char(',');
    return key;
}

namespace {
// Applies a named edit to the whole video's camera style.
void editCamera(EditorSession& session, const std::string& name, const std::function<void(CameraStyle&)>& change) {
    // The inner function borrows change by reference, so it is valid only while this call lasts.
    session.apply(name, [&](EditProject& p) { change(p.camera); });
}
}  // namespace

void CameraInspector::build(QVBoxLayout* column) {
    // These pointers belong to the widgets of the previous build. They are dropped before the
    // early return below, so that a recording without a camera leaves empty lists and a null menu.
    tiles_.clear();
    corners_.clear();
    add_ = nullptr;
    if (!session_.hasCamera()) {
        column->addWidget(P::note(QStringLiteral(
            "This recording has no separate camera. Record with Screen + Cam to lay the camera out here: bubble, side "
            "by side, or full camera, changing during the video.")));
        return;
    }
    const EditProject& project = session_.project();
    column->addWidget(layoutSection());
    // This condition and the next are also digits of the shape() key and have to stay in step with
    // it.
    if (uses(project, CameraStyle::Layout::pip)) column->addWidget(bubbleSection());
    if (uses(project, CameraStyle::Layout::side)) column->addWidget(sideSection());
    column->addWidget(changesSection());
}

// The pointer to member picks the field, so one getter and one setter serve any double in
// CameraStyle. The bounds limit the slider only; nothing here clamps a value already in the
// project.
void CameraInspector::addCameraSlider(InspectorSection* section, const char* title, double CameraStyle::*field,
                                      double lower, double upper, const char* name) {
    EditorSession* session = &session_;
    // The setter outlives this call, so it gets its own copy of the name.
    const std::string editName = name;
    addSlider(
        section, QString::fromUtf8(title), lower, upper, [field](const EditProject& p) { return p.camera.*field; },
        [session, field, editName](double v) {
            editCamera(*session, editName, [field, v](CameraStyle& c) { c.*field = v; });
        });
}

QWidget* CameraInspector::layoutSection() {
    EditorSession* session = &session_;
    auto* section = new InspectorSection(QStringLiteral("Layout"));
    auto* picker = new QWidget;
    auto* tiles = new QHBoxLayout(picker);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(6);
    for (const Layout& entry : layouts()) {
        const QString symbol = QString::fromUtf8(entry.symbol);
        auto* tile = new ChoiceTile(
            QString::fromUtf8(entry.name),
            [symbol](QPainter& painter, const QRectF& box, const QColor& ink) {
                const QPixmap icon = Icons::symbol(symbol, 15, ink);
                painter.drawPixmap(QRectF(box.center().x() - 7.5, box.center().y() - 7.5, 15, 15), icon,
                                   QRectF(icon.rect()));
            },
            18, 9, 46);
        const auto layout = entry.layout;
        connect(tile, &QAbstractButton::clicked, this, [session, layout] {
            editCamera(*session, EditNames::cameraLayout, [layout](CameraStyle& c) { c.layout = layout; });
        });
        tiles->addWidget(tile, 1);
        tiles_.push_back(tile);
    }
    // Pairs tiles with layouts by index, which holds because the loop above adds one tile per
    // table entry in order. It runs once now for the first display and again on each refresh.
    auto mark = [this] {
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            tiles_[i]->setSelected(layouts()[i].layout == session_.project().camera.layout);
        }
    };
    mark();
    onRefresh(mark);
    section->addContent(picker);
    section->addContent(
        P::note(QStringLiteral("For the whole video, except where the camera lane in the timeline says otherwise.")));
    return section;
}

QWidget* CameraInspector::bubbleSection() {
    EditorSession* session = &session_;
    const CameraStyle& camera = session_.project().camera;
    auto* bubble = new InspectorSection(QStringLiteral("Bubble"));
    bubble->addContent(cornerRow());
    addCameraSlider(bubble, "Across", &CameraStyle::x, 0, 1, EditNames::cameraX);
    addCameraSlider(bubble, "Down", &CameraStyle::y, 0, 1, EditNames::cameraY);
    addCameraSlider(bubble, "Size", &CameraStyle::size, 0.1, 0.7, EditNames::cameraSize);
    // A cutout has neither shape nor outline, so those pickers are left out. Corner, position,
    // size and zoom behaviour still apply.
    if (camera.shape == "cutout") {
        bubble->addContent(P::note(QStringLiteral("Background removed: just you, no shape or outline.")));
    } else {
        // A stored shape that cannot be parsed shows as a circle in the picker. The project keeps
        // its own text until the user picks something.
        auto* shapes = new ShapePicker(bubbleShapeFromString(camera.shape).value_or(BubbleShape::circle));
        shapes->onPick = [session](BubbleShape shape) {
            editCamera(*session, EditNames::cameraShape,
                       [shape](CameraStyle& c) { c.shape = std::string(toString(shape)); });
        };
        // Eight 32 px shapes fill the narrow column only without gaps; the
        // row never widens the column (it is clipped instead).
        if (shapes->layout()) {
            shapes->layout()->setSpacing(0);
            shapes->layout()->setContentsMargins(0, 0, 0, 0);
        }
        shapes->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        shapes->setMinimumHeight(32);
        bubble->addContent(shapes);
        auto* outline = new OutlinePicker(camera.outline);
        outline->onPick = [session](const std::string& text) {
            editCamera(*session, EditNames::cameraOutline, [&text](CameraStyle& c) { c.outline = text; });
        };
        bubble->addContent(outline);
    }
    // The three entries must stand in the numeric order of ZoomBehavior, because the index is cast
    // to the enum and back without a lookup.
    auto* zoom = P::popup({QStringLiteral("Stay"), QStringLiteral("Shrink"), QStringLiteral("Fade out")},
                          static_cast<int>(camera.zoomBehavior), [session](int index) {
                              editCamera(*session, EditNames::cameraZoom, [index](CameraStyle& c) {
                                  c.zoomBehavior = static_cast<CameraStyle::ZoomBehavior>(index);
                              });
                          });
    zoom->setObjectName(QStringLiteral("While zoomed in"));
    // Reads the project again rather than the camera reference above, so the callback does not
    // depend on a reference taken at build time.
    onRefresh([this, zoom] { zoom->setCurrentIndex(static_cast<int>(session_.project().camera.zoomBehavior)); });
    bubble->addContent(P::titledRow(QStringLiteral("While zoomed in"), zoom));
    return bubble;
}

QWidget* CameraInspector::cornerRow() {
    EditorSession* session = &session_;
    auto* cornerRow = new QWidget;
    auto* row = new QHBoxLayout(cornerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("Corner"));
    label->setFont(TextStyle::callout());
    row->addWidget(label);
    row->addStretch(1);
    for (const Corner& corner : corners()) {
        auto* button = new QPushButton;
        button->setIcon(QIcon(Icons::symbol(QString::fromUtf8(corner.symbol), 12, Brand::primary(palette()))));
        button->setFixedSize(30, 24);
        const double x = corner.x;
        const double y = corner.y;
        // Both coordinates change inside one named edit, so the bubble never sits at a half-moved
        // position between two edits.
        connect(button, &QPushButton::clicked, this, [session, x, y] {
            editCamera(*session, EditNames::cameraCorner, [x, y](CameraStyle& c) {
                c.x = x;
                c.y = y;
            });
        });
        row->addWidget(button);
        // Kept in the order of corners(), so a button's index also finds its position.
        corners_.push_back(button);
    }
    return cornerRow;
}

QWidget* CameraInspector::sideSection() {
    auto* side = new InspectorSection(QStringLiteral("Side by side"));
    addCameraSlider(side, "Camera width", &CameraStyle::sideRatio, 0.2, 0.5, EditNames::cameraSide);
    return side;
}

QWidget* CameraInspector::changesSection() {
    EditorSession* session = &session_;
    const EditProject& project = session_.project();
    auto* changes = new InspectorSection(QStringLiteral("Layout changes"));
    // Remembered so that addMenu() can return it; build() resets it to null before each new
    // column.
    add_ = new MenuButton(QStringLiteral("Change Layout at Playhead"));
    add_->setIcon(QIcon(Icons::symbol(QStringLiteral("plus"), 12, Brand::primary(palette()))));
    for (const Layout& entry : layouts()) {
        const auto layout = entry.layout;
        // The inspector is the action's context object, so the connection ends with it. Only the
        // layout is passed, and the session decides where the new change goes.
        add_->popupMenu()->addAction(
            QIcon(Icons::symbol(QString::fromUtf8(entry.symbol), 14, Brand::primary(palette()))),
            QString::fromUtf8(entry.name), this, [session, layout] { session->addCameraSegment(layout); });
    }
    changes->addContent(add_);
    // Rows follow the project's order, the same order in which shape() lists the ids.
    for (const CameraSegment& segment : project.cameraSegments) changes->addContent(changeRow(segment));
    // The hint needs no refresh callback: the first change added alters the id list in the shape()
    // key.
    if (project.cameraSegments.empty()) {
        changes->addContent(P::note(
            QStringLiteral("Switch to full camera for an intro, side by side for a walkthrough, or hide the camera for "
                           "a stretch. Drag a change's ends in the timeline.")));
    }
    return changes;
}

QWidget* CameraInspector::changeRow(const CameraSegment& segment) {
    EditorSession* session = &session_;
    QStringList names;
    for (const Layout& entry : layouts()) names << QString::fromUtf8(entry.name);
    // The callbacks keep the id and not the segment, because an edit can move or remove the
    // element that the reference points to.
    const std::string id = segment.id;
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setFixedWidth(18);
    row->addWidget(icon);
    auto* range = new QLabel;
    range->setFont(TextStyle::caption(true));
    row->addWidget(range);
    row->addStretch(1);
    // The names come from layouts() in order, so the chosen index is also the layout's enum value.
    auto* layoutPicker = P::popup(names, static_cast<int>(segment.layout), [session, id](int index) {
        session->updateCameraSegment(id, EditNames::cameraSegmentLayout,
                                     [index](CameraSegment& s) { s.layout = static_cast<CameraStyle::Layout>(index); });
    });
    // rowPicker() searches for exactly this name, and rowDelete() for the one set on the trash
    // button below.
    layoutPicker->setObjectName(QString::fromStdString("layout-" + id));
    layoutPicker->setFixedWidth(110);
    row->addWidget(layoutPicker);
    auto* trash = new QPushButton;
    trash->setObjectName(QString::fromStdString("delete-" + id));
    trash->setFlat(true);
    trash->setIcon(QIcon(Icons::symbol(QStringLiteral("trash"), 14, Brand::secondary(palette()))));
    trash->setFixedSize(22, 22);
    connect(trash, &QPushButton::clicked, this, [session, id] { session->deleteCameraSegment(id); });
    row->addWidget(trash);
    // Finds the change by id each time and fills in icon, range and picker together. If the change
    // is gone, nothing matches and the row keeps its last contents.
    auto show = [this, id, icon, range, layoutPicker] {
        const EditProject& p = session_.project();
        for (const CameraSegment& s : p.cameraSegments) {
            if (s.id != id) continue;
            icon->setPixmap(Icons::symbol(QString::fromUtf8(layouts()[static_cast<int>(s.layout)].symbol), 14,
                                          Brand::primary(palette())));
            range->setText(rangeText(p, s));
            layoutPicker->setCurrentIndex(static_cast<int>(s.layout));
        }
    };
    // The icon and range labels are still empty here, so the row fills them at once instead of
    // waiting for the first refresh.
    show();
    onRefresh(show);
    return rowWidget;
}

}  // namespace kivo
