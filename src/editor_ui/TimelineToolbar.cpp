/*
 * Builds the command row and ties it to the editor session in both directions. Clicks, keys and
 * speed menu entries call session operations, and the session's signals come back to refreshTime
 * or refreshState, which read the current values again. A click therefore never changes the row
 * directly; it changes once the session reports the result. Keys go through the same buttons as
 * the mouse, so both take one path.
 */
#include "editor_ui/TimelineToolbar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QShortcut>

#include "editor/EditorSession.h"
#include "editor_ui/MenuButton.h"
#include "editor_ui/TimelineGeometry.h"
#include "platform/UserText.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
QString text(std::string_view words) {
    return QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
}
}  // namespace

TimelineToolbar::TimelineToolbar(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(4);

    // This button also carries Space while the recording plays: click() works on a hidden button,
    // and both buttons toggle.
    play_ = addButton("play.fill", false, QStringLiteral("Play / pause (Space)"), {QKeySequence(Qt::Key_Space)});
    // Made without addButton because a second Space shortcut in the same window would be
    // ambiguous, and Qt would then activate neither.
    pause_ = new BarButton("pause.fill", false, false);
    pause_->setFocusPolicy(Qt::NoFocus);
    pause_->setToolTip(play_->toolTip());
    row->addWidget(play_);
    row->addWidget(pause_);

    time_ = new QLabel;
    time_->setFont(TextStyle::font(12, QFont::Medium, true));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(palette()));
    time_->setPalette(secondary);
    // A fixed width keeps the buttons to the right from shifting as the digits change.
    time_->setFixedWidth(110);
    time_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(time_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(18);
    row->addWidget(divider);

    split_ = addButton("scissors", false, QStringLiteral("Split at the playhead (S)"), {QKeySequence(Qt::Key_S)});
    row->addWidget(split_);
    // The design's ⌫ is Backspace on these keyboards; forward Delete does the same.
    delete_ = addButton("trash", true, text(UserText::editorDeleteHelp),
                        {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete)});
    row->addWidget(delete_);

    speed_ = new MenuButton;
    speed_->setFlat(true);
    speed_->setFocusPolicy(Qt::NoFocus);
    speed_->setIcon(Icons::symbol("gauge.with.dots.needle.50percent", 14, palette().color(QPalette::ButtonText)));
    speed_->setToolTip(QStringLiteral("Speed of the selected clip"));
    for (const auto& item : TimelineGeometry::speedItems()) {
        const double speed = item.speed;
        // The speed is captured by value, since the list of items is gone once the constructor's
        // loop ends.
        speed_->popupMenu()->addAction(item.title, this, [this, speed] { session_.setSpeed(speed); });
    }
    row->addWidget(speed_);

    zoom_ = addButton("plus.magnifyingglass", false, QStringLiteral("Add a zoom at the playhead (Z)"),
                      {QKeySequence(Qt::Key_Z)});
    row->addWidget(zoom_);
    row->addStretch(1);
    undo_ = addButton("arrow.uturn.backward", false, text(UserText::editorUndoHelp), {QKeySequence::Undo});
    row->addWidget(undo_);
    redo_ = addButton("arrow.uturn.forward", false, text(UserText::editorRedoHelp),
                      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    row->addWidget(redo_);

    connect(play_, &QAbstractButton::clicked, &session_, &EditorSession::togglePlay);
    connect(pause_, &QAbstractButton::clicked, &session_, &EditorSession::togglePlay);
    connect(split_, &QAbstractButton::clicked, &session_, &EditorSession::split);
    connect(delete_, &QAbstractButton::clicked, &session_, &EditorSession::deleteSelection);
    connect(zoom_, &QAbstractButton::clicked, &session_, &EditorSession::addZoom);
    connect(undo_, &QAbstractButton::clicked, &session_, &EditorSession::undo);
    connect(redo_, &QAbstractButton::clicked, &session_, &EditorSession::redo);

    // The readout and the speed label depend on the playhead, the project and the selection, so
    // all three signals lead to refreshTime. Playing and undo state only affect buttons and go to
    // refreshState.
    connect(&session_, &EditorSession::currentTimeChanged, this, &TimelineToolbar::refreshTime);
    connect(&session_, &EditorSession::projectChanged, this, &TimelineToolbar::refreshTime);
    connect(&session_, &EditorSession::isPlayingChanged, this, &TimelineToolbar::refreshState);
    connect(&session_, &EditorSession::undoStateChanged, this, &TimelineToolbar::refreshState);
    connect(&session_, &EditorSession::selectionChanged, this, &TimelineToolbar::refreshTime);
    // Signals report later changes only, so the first values are filled in here; without this,
    // play and pause would both show.
    refreshTime();
    refreshState();
}

// Makes a button and its shortcuts but leaves placing it in the row and connecting its click to
// the caller. Several keys may share one button, as Backspace and Delete do.
BarButton* TimelineToolbar::addButton(const QString& symbol, bool destructive, const QString& tooltip,
                                      const QList<QKeySequence>& keys) {
    auto* button = new BarButton(symbol, false, destructive);
    // Keys belong to the window's shortcuts, not to a focused button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tooltip);
    for (const auto& key : keys) {
        // The shortcut's parent is the toolbar and not the button, because Qt ignores a shortcut
        // whose parent widget is hidden. With the button as parent, Space would stop working
        // during playback, when play is hidden.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        // A disabled button's key does nothing either.
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled()) button->click();
        });
    }
    return button;
}

// The speed is refreshed along with the time because, with no clip selected, it follows the clip
// under the playhead and can change as playback crosses a cut.
void TimelineToolbar::refreshTime() {
    const EditProject& project = session_.project();
    time_->setText(TimelineGeometry::timeReadout(session_.currentTime(), project.outputDuration()));
    speed_->setText(TimelineGeometry::speedText(
        TimelineGeometry::labelSpeed(project, session_.selectedSegment(), session_.currentTime())));
}

void TimelineToolbar::refreshState() {
    // Both visibilities come from the same flag, so exactly one of the two buttons is shown.
    play_->setVisible(!session_.isPlaying());
    pause_->setVisible(session_.isPlaying());
    undo_->setEnabled(session_.canUndo());
    redo_->setEnabled(session_.canRedo());
}

}  // namespace kivo
