/*
 * Builds a column with a segmented picker on top and one tab's controls scrolling below it. One
 * table ties the parts together: its order gives the segments' positions, its numbers choose the
 * content, and its tooltips serve as hover texts and object names. A click travels from segment
 * index to tab number to setTab, which discards the old controls and has makeContent build new
 * ones on the borrowed session. Code that selects a tab must therefore pass the table's number,
 * not the position.
 */
#include "editor_ui/EditorInspector.h"

#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "editor/EditorSession.h"
#include "editor_ui/AudioInspector.h"
#include "editor_ui/BackdropInspector.h"
#include "editor_ui/CameraInspector.h"
#include "editor_ui/CanvasInspector.h"
#include "editor_ui/CaptionsInspector.h"
#include "editor_ui/CursorInspector.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/StyleInspector.h"
#include "editor_ui/ZoomInspector.h"
#include "ui/Brand.h"
#include "ui/SegmentedControl.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
// Shows each segment's tooltip, which the shared control doesn't keep.
class SegmentTips : public QObject {
public:
    using QObject::QObject;
    // The cast below has no check, so this filter may only be installed on a SegmentedControl.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* picker = static_cast<SegmentedControl*>(watched);
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = picker->indexAt(help->pos().x());
        if (index >= 0 && index < static_cast<int>(EditorInspector::tabs().size())) {
            QToolTip::showText(help->globalPos(), QString::fromUtf8(EditorInspector::tabs()[index].tooltip), picker);
        }
        // The event is consumed even when no segment is under the pointer, so the picker's own
        // tooltip handling never runs.
        return true;
    }
};
}  // namespace

// Reordering rows moves the segments, while a changed number must also be changed in makeContent's
// switch. For example, number 0 sits at index 1.
const std::vector<EditorInspector::Tab>& EditorInspector::tabs() {
    static const std::vector<Tab> table{
        {4, "wand.and.stars", "Style presets"},
        {0, "rectangle.inset.filled", "Canvas"},
        {1, "photo", "Backdrop"},
        {2, "plus.magnifyingglass", "Zoom"},
        {5, "cursorarrow.rays", "Cursor"},
        {7, "captions.bubble", "Captions"},
        {6, "person.crop.square", "Camera"},
        {3, "speaker.wave.2", "Audio"},
    };
    return table;
}

const char* EditorInspector::contentName(int number) {
    for (const Tab& tab : tabs()) {
        if (tab.number == number) return tab.tooltip;
    }
    // Matches the default case in makeContent, so an unknown number gets a name that fits the
    // controls it shows.
    return "Audio";
}

EditorInspector::EditorInspector(EditorSession& session, const PresetStore& presets, QWidget* parent)
    : QWidget(parent), session_(session), presets_(presets) {
    setAutoFillBackground(true);
    QPalette tinted = palette();
    // Mixing towards the text colour works for light and dark palettes: white with black text
    // gives 0.98 per channel, black with white text gives 0.02.
    const QColor base = palette().color(QPalette::Window);
    const QColor ink = palette().color(QPalette::WindowText);
    // The primary colour at 2% over the window.
    tinted.setColor(QPalette::Window,
                    QColor::fromRgbF(base.redF() * 0.98 + ink.redF() * 0.02, base.greenF() * 0.98 + ink.greenF() * 0.02,
                                     base.blueF() * 0.98 + ink.blueF() * 0.02));
    setPalette(tinted);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    std::vector<SegmentedControl::Segment> segments;
    for (const Tab& tab : tabs()) segments.push_back({QString(), QString::fromUtf8(tab.symbol)});
    picker_ = new SegmentedControl(std::move(segments));
    // The filter is the picker's child, so it is deleted along with it.
    picker_->installEventFilter(new SegmentTips(picker_));
    auto* pickerRow = new QVBoxLayout;
    pickerRow->setContentsMargins(12, 12, 12, 12);
    pickerRow->addWidget(picker_);
    column->addLayout(pickerRow);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    // The column never scrolls sideways: the body takes the viewport's width
    // and its texts wrap or elide to it.
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(body);
    stack_->setContentsMargins(14, 0, 14, 20);
    stack_->setSpacing(18);
    // Stays last, because setTab inserts the content at index 0; it takes the spare height and
    // keeps short tabs at the top.
    stack_->addStretch(1);
    scroll_->setWidget(body);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    connect(picker_, &SegmentedControl::picked, this, [this](int index) { setTab(tabs()[index].number); });
    // Needs the picker and the stack made above, as it selects a segment and fills the column.
    setTab(0);
}

// Choosing the current number again also rebuilds its controls. A number outside the table is kept
// in tab_, leaves the index at -1 and shows the Audio controls.
void EditorInspector::setTab(int number) {
    tab_ = number;
    int index = -1;
    for (std::size_t i = 0; i < tabs().size(); ++i) {
        if (tabs()[i].number == number) index = static_cast<int>(i);
    }
    picker_->setSelected(index);
    // Leaving a tab discards its controls and their state.
    if (content_) {
        stack_->removeWidget(content_);
        content_->hide();  // gone from view now, deleted once its signal returned
        content_->deleteLater();
    }
    content_ = makeContent(number);
    // The content is created without a parent; inserting it hands it to the scrolled body, which
    // then owns it.
    stack_->insertWidget(0, content_);
}

QWidget* EditorInspector::makeContent(int number) {
    QWidget* content = nullptr;
    switch (number) {
        case 0:
            content = new CanvasInspector(session_);
            break;
        case 1:
            content = new BackdropInspector(session_);
            break;
        case 2:
            content = new ZoomInspector(session_);
            break;
        case 4:
            content = new StyleInspector(session_, presets_);
            break;
        case 5:
            content = new CursorInspector(session_);
            break;
        case 6:
            content = new CameraInspector(session_);
            break;
        case 7:
            content = new CaptionsInspector(session_);
            break;
        default:
            content = new AudioInspector(session_);
            break;
    }
    // Number 0 gives "inspector-Canvas" and 4 gives "inspector-Style presets", so rewording a
    // tooltip also changes the name the content can be found by.
    content->setObjectName(QStringLiteral("inspector-%1").arg(QString::fromUtf8(contentName(number))));
    return content;
}

}  // namespace kivo
