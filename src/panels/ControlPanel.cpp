/*
 * Builds the recording panel from a PanelState and sends the user's picks back to it.
 * panelLayout() turns the state into flags, and rebuild() throws the old widgets away and makes
 * new ones from those flags. Controls write through editChoices() or call the state's actions; its
 * signals lead to scheduleRebuild(), which merges a burst into one rebuild on a later turn of the
 * event loop. An open window list holds the rebuild back until it closes, and meanwhile only its
 * rows change. FixedPanel puts the panel into a scroll area of fixed size.
 */
#include "panels/ControlPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "panels/ControlPanelCard.h"
#include "panels/ControlPanelDot.h"
#include "panels/ControlPanelPicker.h"
#include "panels/ControlPanelPlainButton.h"
#include "panels/ControlPanelRows.h"
#include "panels/ControlPanelWrappedLine.h"
#include "platform/UserText.h"
#include "platform/WindowListWatch.h"
#include "ui/Brand.h"
#include "ui/BubblePickers.h"
#include "ui/ButtonStyles.h"
#include "ui/FormRows.h"
#include "ui/Icons.h"
#include "ui/LogoMark.h"
#include "ui/SegmentedControl.h"
#include "ui/Spinner.h"
#include "ui/TextStyle.h"

namespace kivo {

// --- Decisions -------------------------------------------------------------------

PanelLayout panelLayout(const PanelState& s) {
    // Reads the state and touches no widget, so the rules for what is shown can be checked without
    // building a panel. rebuild() calls it once per pass and hands the same result to the cards,
    // which keeps them in step with each other.
    PanelLayout l;
    const bool idle = s.phase().is(Phase::Kind::idle);
    const RecordMode mode = s.mode();
    l.waylandBanner = s.waylandSession();
    // In a Wayland session what is missing isn't a permission.
    l.banner = !l.waylandBanner && s.needsScreenPermission() && mode != RecordMode::cam;
    // Mode, source and audio can be changed only while idle. The camera card has no such flag, so
    // its controls stay usable during a take.
    l.modeEnabled = idle;
    // Cam mode drops the source card and screen mode drops the camera card; screenAndCam shows
    // both.
    l.sourceCard = mode != RecordMode::cam;
    l.sourceEnabled = idle;
    l.cameraCard = mode != RecordMode::screen;
    l.audioEnabled = idle;
    switch (s.phase().kind()) {
        case Phase::Kind::idle:
            l.record = PanelLayout::Record::start;
            break;
        case Phase::Kind::recording:
        case Phase::Kind::paused:
            l.record = PanelLayout::Record::stopPause;
            break;
        // Any phase other than idle, recording and paused gets the spinner, so there is no button
        // to start, stop or pause with.
        default:
            l.record = PanelLayout::Record::spinner;
            break;
    }
    // The Wayland test is needed on top of canStart(): the banner only explains, this is what
    // turns the button off.
    l.startEnabled = s.canStart() && !s.waylandSession();
    l.paused = s.phase().is(Phase::Kind::paused);
    l.error = s.lastError();
    // This may be true in cam mode as well, where it has no effect because the source card that
    // would show the note isn't built.
    l.windowNote = s.sourceKind() == SourceKind::window && mode != RecordMode::screen;
    l.framing = mode == RecordMode::cam;
    // The order here is the order of the segments, and cameraCard() turns a clicked index back
    // into a background with this same list. In screenAndCam mode index 2 is remove; in cam mode
    // there are only indexes 0 and 1.
    l.backgrounds = {CameraBackground::normal, CameraBackground::blur};
    if (mode == RecordMode::screenAndCam) l.backgrounds.push_back(CameraBackground::remove);
    l.backgroundTooltip = mode == RecordMode::screenAndCam;
    // With the background removed there is no bubble edge to shape or outline, but the size still
    // applies, so sizePicker doesn't test for remove.
    l.shapeAndOutline = mode == RecordMode::screenAndCam && s.cameraBackground() != CameraBackground::remove;
    l.sizePicker = mode == RecordMode::screenAndCam;
    return l;
}

// --- Building blocks -------------------------------------------------------------

namespace {

// Marks a widget to be drawn in the secondary colour of the panel's palette
// (applied once the panel is built, so the light and the dark look both work).
void setSecondary(QWidget* w) {
    // Only leaves a mark. A widget marked after applySecondary() has run keeps its normal colours
    // until the next rebuild.
    w->setProperty("kivoSecondary", true);
}

// Goes through all descendants of root, not root itself. Labels draw with WindowText and tool
// buttons with ButtonText, so both roles are set without asking which kind the widget is. Icons
// are pictures and don't follow a palette, so a button that carries a symbol name gets its icon
// drawn here in the same colour.
void applySecondary(QWidget* root, const QPalette& palette) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->property("kivoSecondary").toBool()) continue;
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, Brand::secondary(palette));
        p.setColor(QPalette::ButtonText, Brand::secondary(palette));
        w->setPalette(p);
        if (auto* b = qobject_cast<QToolButton*>(w); b && b->property("kivoSymbol").isValid())
            b->setIcon(QIcon(Icons::symbol(b->property("kivoSymbol").toString(), 14, Brand::secondary(palette))));
    }
}

// A null entry becomes a stretch that pushes its neighbours apart: {a, nullptr, b} puts a at the
// left and b at the right. column() treats null differently. The returned widget owns the ones
// passed in.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 6) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* x : widgets) {
        if (x)
            l->addWidget(x);
        else
            l->addStretch(1);
    }
    return w;
}

// A null entry is skipped, so callers can pass an optional control that they didn't create and no
// gap is left for it.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* x : widgets)
        if (x) l->addWidget(x);
    return w;
}

// A notice above the mode switch: a line, then what to do in small grey
// text, on a faint rounded background. Its labels are named after it
// ("banner": "bannerTitle", "bannerHint").
QWidget* notice(const QString& name, const QString& title, const QString& hint) {
    auto* w = new QFrame;
    w->setObjectName(name);
    // The selector names the frame by its object name; a plain rule would also give the labels
    // inside it the background and the rounded corners. The name must therefore be set on the
    // frame and be usable as a style sheet id.
    w->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(0,0,0,10); border-radius: 14px; }").arg(name));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(10, 10, 10, 10);
    l->setSpacing(6);
    auto* first = new QLabel(title);
    first->setObjectName(name + "Title");
    first->setWordWrap(true);
    auto* second = FormRows::note(hint, TextStyle::footnote());
    second->setObjectName(name + "Hint");
    setSecondary(second);
    l->addWidget(first);
    l->addWidget(second);
    return w;
}

// The panel's pop-up pickers, segmented controls and check boxes have the
// heights of the desktop's regular controls, so the cards of every mode and
// source fit the 660-high panel without scrolling.
constexpr int controlHeight = 20;
constexpr int checkBoxHeight = 16;

// A pop-up picker of (label, tag) rows; a tag that matches no row marks none.
ControlPanelPicker* picker(const char* name, const ControlPanelPicker::Rows& rows, const QVariant& current,
                           std::function<void(const QVariant&)> onPick) {
    // Listens to activated, which Qt sends for a user's choice and not for changes made by code.
    // Filling the rows or marking the current one therefore doesn't write back to the state.
    auto* box = new ControlPanelPicker;
    box->setObjectName(name);
    box->setFixedHeight(controlHeight);
    box->setRows(rows, current);
    // The tag is read from the box at the moment of the pick, because setRows() may have replaced
    // the rows since the box was made. The box is also the connection's context, so the handler
    // goes with it.
    QObject::connect(box, &QComboBox::activated, box,
                     [box, onPick = std::move(onPick)](int i) { onPick(box->itemData(i)); });
    return box;
}

// The window picker's rows and chosen tag, from the state.
ControlPanelPicker::Rows windowRows(const PanelState& state) {
    // Ids are stored as qulonglong here and in chosenWindow(), so that a row's tag and the chosen
    // tag have the same QVariant type.
    ControlPanelPicker::Rows rows;
    for (const auto& w : state.windows())
        rows.push_back({PanelText::windowLabel(w), QVariant::fromValue<qulonglong>(w.id)});
    return rows;
}

QVariant chosenWindow(const PanelState& state) {
    // With no window chosen this gives an invalid QVariant, which matches no row.
    return state.windowID() ? QVariant::fromValue<qulonglong>(*state.windowID()) : QVariant();
}

QWidget* titled(const QString& title, QWidget* control) {
    return FormRows::titled(title, control, FormRows::TitleLook::controlBeside);
}

// Segments carry no tag: onPick gets the position. The caller must build the segments and look up
// the picked index in lists of the same order.
SegmentedControl* segmented(const char* name, std::vector<SegmentedControl::Segment> segments, int selected,
                            std::function<void(int)> onPick) {
    auto* c = FormRows::segmented(std::move(segments), selected, std::move(onPick));
    c->setObjectName(name);
    c->setFixedHeight(controlHeight);
    return c;
}

// Position of value in all, or -1 when it isn't there. With {normal, blur}, blur gives 1 and
// remove gives -1, which happens when the mode is cam while the state still holds remove.
template <class T>
int indexOf(const std::vector<T>& all, T value) {
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == value) return static_cast<int>(i);
    return -1;
}

QCheckBox* toggle(const char* name, const QString& text, bool on, std::function<void(bool)> onChange) {
    auto* box = FormRows::toggle(new QCheckBox(text), on, std::move(onChange));
    box->setObjectName(name);
    box->setFixedHeight(checkBoxHeight);
    return box;
}

QToolButton* barButton(const char* name, const QString& text, const QString& symbol) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    b->setFont(TextStyle::body());
    if (!symbol.isEmpty()) {
        // Only the name is kept; applySecondary() draws the icon once the colour is known. A
        // button without a symbol, such as Quit, has no such property and stays text only.
        b->setProperty("kivoSymbol", symbol);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    setSecondary(b);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// --- ControlPanel ------------------------------------------------------------------

ControlPanel::ControlPanel(PanelState& state, PanelHost host, QWidget* parent)
    : QWidget(parent), state_(state), host_(std::move(host)) {
    // 360 wide; narrower only when the host's scroll bar takes room.
    setMaximumWidth(FixedPanel::width);
    resize(FixedPanel::width, height());
    setObjectName("controlPanel");
    // The panel has no finer updates than a rebuild, apart from the rows of a waiting or open
    // window list. A new state signal whose value shows in the panel must be added here, or the
    // panel goes stale.
    for (auto signal : {&PanelState::phaseChanged, &PanelState::displaysChanged, &PanelState::windowsChanged,
                        &PanelState::camerasChanged, &PanelState::microphonesChanged, &PanelState::lastErrorChanged,
                        &PanelState::needsScreenPermissionChanged, &PanelState::areaChanged,
                        &PanelState::choicesChanged, &PanelState::accountChanged})
        connect(&state_, signal, this, &ControlPanel::scheduleRebuild);
    // A take that starts from the hot key or a restart closes the panel as
    // the start button does: it would cover what is recorded.
    lastPhase_ = state_.phase();
    // Only the step out of idle closes the panel: idle to recording does, recording to paused
    // doesn't. The last phase is kept because the handler reads only the new one from the state.
    connect(&state_, &PanelState::phaseChanged, this, [this] {
        const bool wasIdle = lastPhase_.is(Phase::Kind::idle);
        lastPhase_ = state_.phase();
        if (wasIdle && !lastPhase_.is(Phase::Kind::idle)) host_.closePanel.action();
    });
    // Built directly rather than scheduled, so the panel has its content and size before it is
    // first shown.
    rebuild();
}

ControlPanel::~ControlPanel() {
    // The picker's list closes as the picker goes, after this panel's own
    // members: it must not call back.
    if (windowPicker_) windowPicker_->disconnect(this);
}

// Finds the top-level windows that are a ControlPanel or hold one at any depth, as when it sits in
// a FixedPanel. winId() makes the native window if there is none yet, so calling this has a side
// effect on panels that were not shown.
std::vector<uint32_t> ControlPanel::hostWindowIDs() {
    std::vector<uint32_t> ids;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<ControlPanel*>(top) || top->findChild<ControlPanel*>())
            ids.push_back(static_cast<uint32_t>(top->winId()));
    return ids;
}

// Switching on twice keeps the watch that is running, and switching off destroys it. The watch
// only asks the state to read its windows again; new rows reach the picker through windowsChanged
// and rebuild().
void ControlPanel::watchWindows(bool on) {
    if (!on) {
        windowWatch_.reset();
        return;
    }
    if (!windowWatch_) windowWatch_ = WindowListWatch::create([this] { state_.refreshWindows(); });
}

// Colours are worked out while building (the account dot, secondary text, icons), so a new light
// or dark look needs new widgets. applySecondary() sets palettes only on descendants, so it
// doesn't set this off again.
void ControlPanel::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::PaletteChange) scheduleRebuild();
}

// Runs at every showing, not just the first.
void ControlPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    state_.panelDidOpen();
}

// Five signals in one turn start one timer and give one rebuild. Waiting for the event loop also
// lets the control whose handler changed the state finish before it is replaced. If rebuildNow()
// runs first it clears pending_, and the timer then finds nothing to do.
void ControlPanel::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) rebuild();
    });
}

// Doesn't wait for the event loop, but rebuild() still holds back while the window list is open or
// waiting to open.
void ControlPanel::rebuildNow() {
    rebuild();
}

void ControlPanel::rebuild() {
    // Cleared before anything is built, so a signal that arrives during the rebuild can schedule
    // another one instead of being swallowed.
    pending_ = false;
    if (windowPicker_ && (windowPicker_->listOpen() || windowPicker_->waitingToOpen())) {
        // Rebuilding would close the list under the pointer (or forget that
        // it was asked to open): its rows are brought up to date, the rest
        // waits until it closes.
        windowPicker_->setRows(windowRows(state_), chosenWindow(state_));
        // The listClosed handler in sourceCard() reads this flag and schedules the rebuild that
        // was put off. For a list still waiting to open, the timer below tries again, and each try
        // that still finds it waiting starts the next timer.
        rebuildHeld_ = true;
        // Still waiting for rows: the held rebuild comes when the wait ends.
        if (windowPicker_->waitingToOpen())
            QTimer::singleShot(ControlPanelPicker::openWait, this, [this] { scheduleRebuild(); });
        return;
    }
    rebuildHeld_ = false;
    // The old picker is about to go and may not report that its list closed, so the watch is
    // stopped here. The new picker starts it again when its list opens.
    watchWindows(false);
    const PanelLayout l = panelLayout(state_);
    if (content_) {
        // Out of the tree at once; deleted once the event that led here is done.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    // A QWidget takes one layout only and would refuse the new one while the old one is set.
    // Deleting a layout doesn't delete the widgets it arranged. On the first pass there is none,
    // and deleting null does nothing.
    delete layout();
    content_ = new QWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    // The rows scroll when they are taller than the panel (the window
    // picker with its note, the camera card); the record button and the
    // bottom bar stay in view under them.
    auto* page = new QVBoxLayout(content_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* rows = new QWidget;
    auto* scroll = new ControlPanelRows;
    scroll->setObjectName("rowsScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns background filling on for the widget it is given.
    // With both fills off, the panel's own background shows behind the rows.
    rows->setAutoFillBackground(false);
    // The stretch gives all spare height to the rows, so the bar below keeps its natural height at
    // the bottom.
    page->addWidget(scroll, 1);
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(16, 16, 16, 0);
    stack->setSpacing(12);
    stack->addWidget(header());
    if (l.waylandBanner) stack->addWidget(waylandBanner());
    if (l.banner) stack->addWidget(banner());
    stack->addWidget(modeSwitch(l));
    if (l.sourceCard) stack->addWidget(sourceCard(l));
    if (l.cameraCard) stack->addWidget(cameraCard(l));
    stack->addWidget(audioCard(l));
    // Rows keep their size and gaps; spare height stays below them.
    stack->addStretch(1);
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(16, 12, 16, 16);
    bar->setSpacing(12);
    // The error line stays in view with the record button it is about, in
    // every mode, however tall the rows above it are.
    if (l.error) bar->addWidget(errorLine(*l.error));
    bar->addWidget(recordControls(l));
    bar->addWidget(bottomBar());
    page->addLayout(bar);
    // Has to follow the last addWidget(), since it colours only what is already in the tree.
    applySecondary(content_, palette());
    // A child added to a parent that is already visible starts out hidden, so later rebuilds need
    // this to show the new content at once.
    content_->show();
    // Only a panel without a parent sizes itself to its content; inside FixedPanel the scroll area
    // decides the size.
    if (!parentWidget()) resize(FixedPanel::width, sizeHint().height());
}

QWidget* ControlPanel::header() {
    // Empty when signed out. This one value picks the dot's colour, the text and the tool tip, so
    // they agree.
    const auto user = state_.accountUserID();
    auto* account = new ControlPanelPlainButton;
    account->setObjectName("accountButton");
    account->setCursor(Qt::PointingHandCursor);
    auto* inner = new QHBoxLayout(account);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(4);
    inner->addStretch(1);
    inner->addWidget(
        new ControlPanelDot(user ? Brand::systemGreen() : Brand::withAlpha(Brand::primary(palette()), 0.55 * 0.5), 6));
    auto* text = new QLabel;
    text->setObjectName("accountText");
    text->setFont(TextStyle::footnote());
    setSecondary(text);
    const QString full = PanelText::accountText(user, state_.accountEmail());
    // Measured after setFont(), as the width depends on the font. Cutting the middle keeps both
    // the start and the end of the text readable.
    text->setText(text->fontMetrics().elidedText(full, Qt::ElideMiddle, 160));
    // The label lies on top of the button and would take the clicks meant for it; this lets them
    // through.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(text);
    // The extra 14 makes room for the dot and the gap beside the text. A text 100 wide gives a
    // button of 114; one at the limit of 160 would give 174 and is held at 170.
    account->setFixedWidth(std::min(170, text->fontMetrics().horizontalAdvance(text->text()) + 14));
    account->setMinimumHeight(20);
    account->setToolTip(user ? "Recordings upload to your KIVO account" : "Sign in to get share links");
    connect(account, &QAbstractButton::clicked, this, [this] {
        if (host_.showSettings) host_.showSettings();
    });

    auto* title = new QLabel("KIVO");
    title->setFont(TextStyle::title2());
    return row({new LogoMark(26), title, nullptr, account}, 10);
}

QWidget* ControlPanel::banner() {
    return notice("banner", "KIVO needs Screen Recording permission.",
                  QString::fromUtf8(UserText::screenAccessHint.data()));
}

QWidget* ControlPanel::waylandBanner() {
    return notice("waylandBanner", PanelText::waylandTitle(), PanelText::waylandHint());
}

QWidget* ControlPanel::errorLine(const std::string& text) {
    // As wide as the panel inside its margins until the layout says.
    auto* e = new ControlPanelWrappedLine(QString::fromStdString(text), FixedPanel::width - 32);
    e->setObjectName("errorLine");
    e->setFont(TextStyle::footnote());
    // The line isn't marked as secondary, because applySecondary() runs later and would replace
    // this red.
    QPalette p = e->palette();
    p.setColor(QPalette::WindowText, Brand::systemRed());
    e->setPalette(p);
    return e;
}

// A pick only edits the state. Cards that come or go with the mode follow in the rebuild after the
// state reports the change.
QWidget* ControlPanel::modeSwitch(const PanelLayout& l) {
    std::vector<SegmentedControl::Segment> segments;
    for (RecordMode m : allRecordModes()) segments.push_back({PanelText::modeLabel(m), PanelText::modeSymbol(m)});
    auto* c = segmented("modeSwitch", segments, indexOf(allRecordModes(), state_.mode()), [this](int i) {
        state_.editChoices([&](PanelChoices& next) { next.mode = allRecordModes()[i]; });
    });
    c->setEnabled(l.modeEnabled);
    return c;
}

// The kind picker stays on top, and the current source kind decides which single control is built
// below it.
QWidget* ControlPanel::sourceCard(const PanelLayout& l) {
    std::vector<SegmentedControl::Segment> kinds;
    for (SourceKind k : allSourceKinds()) kinds.push_back({PanelText::sourceLabel(k), {}});
    auto* kindPicker = segmented("sourcePicker", kinds, indexOf(allSourceKinds(), state_.sourceKind()), [this](int i) {
        state_.editChoices([&](PanelChoices& next) { next.sourceKind = allSourceKinds()[i]; });
    });
    QWidget* below = nullptr;
    switch (state_.sourceKind()) {
        case SourceKind::display: {
            std::vector<std::pair<QString, QVariant>> rows;
            // The position goes into the label only; the tag is the display's id, so a choice
            // doesn't depend on the order of the list.
            for (size_t i = 0; i < state_.displays().size(); ++i)
                rows.push_back({PanelText::displayLabel(i, state_.displays()[i]),
                                QVariant::fromValue<qulonglong>(state_.displays()[i].id)});
            const QVariant current =
                state_.displayID() ? QVariant::fromValue<qulonglong>(*state_.displayID()) : QVariant();
            below = titled("Display", picker("displayPicker", rows, current, [this](const QVariant& v) {
                               state_.editChoices([&](PanelChoices& next) {
                                   next.displayID = static_cast<uint32_t>(v.toULongLong());
                               });
                           }));
            break;
        }
        case SourceKind::window: {
            auto* box = picker("windowPicker", windowRows(state_), chosenWindow(state_), [this](const QVariant& v) {
                state_.editChoices([&](PanelChoices& next) { next.windowID = static_cast<uint32_t>(v.toULongLong()); });
            });
            // The list is read again each time it opens, and while it is
            // open whenever a window comes or goes.
            connect(box, &ControlPanelPicker::listOpening, this, [this] {
                // If the read changes the windows, the rebuild it schedules finds this list
                // waiting or open and only replaces its rows.
                state_.refreshWindows();
                watchWindows(true);
            });
            connect(box, &ControlPanelPicker::listClosed, this, [this] {
                watchWindows(false);
                // Closing the list rebuilds only if a change was held back meanwhile. It is
                // scheduled, not run here, because a rebuild takes away the picker that is sending
                // this signal.
                if (rebuildHeld_) scheduleRebuild();
            });
            // Kept so that rebuild() can ask whether the list is open, and so that the destructor
            // can disconnect it.
            windowPicker_ = box;
            // Sizes the box for the 12 characters set below instead of its longest row, so a long
            // window title can't push the card wider than the panel.
            box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            box->setMinimumContentsLength(12);
            QWidget* note = nullptr;
            if (l.windowNote) {
                auto* n =
                    FormRows::note("The camera bubble is recorded when it sits over the window.", TextStyle::caption());
                n->setObjectName("windowNote");
                setSecondary(n);
                note = n;
            }
            below = column({titled("Window", box), note}, 6);
            break;
        }
        case SourceKind::area: {
            auto* line = new QLabel(PanelText::areaLine(state_.area()));
            line->setObjectName("areaLine");
            // Without an area the line is only a hint, so it is grey; a chosen area is drawn in
            // the normal colour.
            if (!state_.area()) setSecondary(line);
            auto* button =
                new QPushButton(state_.area() ? QStringLiteral("Change\u2026") : QStringLiteral("Select Area\u2026"));
            button->setObjectName("areaButton");
            connect(button, &QPushButton::clicked, this, [this] { state_.selectArea(); });
            below = row({line, nullptr, button});
            break;
        }
    }
    auto* card = new ControlPanelCard("Record", column({kindPicker, below}), "sourceCard");
    // Disabling the card disables everything inside it, so the controls need no flags of their
    // own.
    card->setEnabled(l.sourceEnabled);
    return card;
}

QWidget* ControlPanel::cameraCard(const PanelLayout& l) {
    // The default row is there even when no camera is found, so the picker isn't left without
    // rows.
    std::vector<std::pair<QString, QVariant>> cams{{"Default camera", QString()}};
    for (const auto& c : state_.cameras())
        cams.push_back({QString::fromStdString(c.name), QString::fromStdString(c.uniqueID)});
    auto* camera = titled(
        "Camera", picker("cameraPicker", cams, QString::fromStdString(state_.cameraID()), [this](const QVariant& v) {
            state_.editChoices([&](PanelChoices& next) { next.cameraID = v.toString().toStdString(); });
        }));

    std::vector<std::pair<QString, QVariant>> res;
    // The enum travels as an int in the tag and is cast back on a pick, so only values from
    // allCameraResolutions() can come back.
    for (auto r : allCameraResolutions()) res.push_back({PanelText::resolutionLabel(r), static_cast<int>(r)});
    auto* quality =
        picker("qualityPicker", res, static_cast<int>(state_.cameraResolution()), [this](const QVariant& v) {
            state_.editChoices(
                [&](PanelChoices& next) { next.cameraResolution = static_cast<CameraResolution>(v.toInt()); });
        });
    quality->setToolTip("Cameras that can't do 4K use their best resolution");
    QWidget* framing = nullptr;
    if (l.framing) {
        std::vector<std::pair<QString, QVariant>> fr;
        for (auto f : allCameraFramings()) fr.push_back({PanelText::framingLabel(f), static_cast<int>(f)});
        framing = titled(
            "Framing", picker("framingPicker", fr, static_cast<int>(state_.cameraFraming()), [this](const QVariant& v) {
                state_.editChoices(
                    [&](PanelChoices& next) { next.cameraFraming = static_cast<CameraFraming>(v.toInt()); });
            }));
    }
    // Outside cam mode framing is null, which row() turns into a second stretch beside the last
    // one. Quality still sits at the left.
    auto* qualityRow = row({titled("Quality", quality), framing, nullptr});

    std::vector<SegmentedControl::Segment> bgs;
    for (auto b : l.backgrounds) bgs.push_back({PanelText::backgroundLabel(b), {}});
    // A copy for the click handler: l belongs to the rebuild() call that is running and is gone by
    // the time a segment is clicked.
    const auto offered = l.backgrounds;
    auto* background =
        segmented("backgroundPicker", bgs, indexOf(offered, state_.cameraBackground()), [this, offered](int i) {
            state_.editChoices([&](PanelChoices& next) { next.cameraBackground = offered[i]; });
        });
    if (l.backgroundTooltip) background->setToolTip("Remove shows just you over the screen, with no circle or frame");

    // These stay null when the layout doesn't ask for them, and column() then leaves them out.
    QWidget* shape = nullptr;
    QWidget* outline = nullptr;
    QWidget* size = nullptr;
    if (l.shapeAndOutline) {
        auto* s = new ShapePicker(state_.bubbleShape());
        s->setObjectName("shapePicker");
        s->onPick = [this](BubbleShape v) { state_.editChoices([&](PanelChoices& next) { next.bubbleShape = v; }); };
        shape = s;
        auto* o = new OutlinePicker(state_.bubbleOutline());
        o->setObjectName("outlinePicker");
        o->onPick = [this](const std::string& v) {
            state_.editChoices([&](PanelChoices& next) { next.bubbleOutline = v; });
        };
        outline = o;
    }
    if (l.sizePicker) {
        std::vector<SegmentedControl::Segment> sizes;
        for (auto s : allBubbleSizes()) sizes.push_back({PanelText::sizeLabel(s), {}});
        size = titled("Size",
                      segmented("sizePicker", sizes, indexOf(allBubbleSizes(), state_.bubbleSize()), [this](int i) {
                          state_.editChoices([&](PanelChoices& next) { next.bubbleSize = allBubbleSizes()[i]; });
                      }));
    }
    auto* mirror = toggle("mirrorToggle", "Mirror", state_.mirrorCamera(),
                          [this](bool on) { state_.editChoices([&](PanelChoices& next) { next.mirrorCamera = on; }); });
    return new ControlPanelCard(
        "Camera", column({camera, qualityRow, titled("Background", background), shape, outline, size, mirror}),
        "cameraCard");
}

QWidget* ControlPanel::audioCard(const PanelLayout& l) {
    auto* mic = toggle("micToggle", "Microphone", state_.useMicrophone(),
                       [this](bool on) { state_.editChoices([&](PanelChoices& next) { next.useMicrophone = on; }); });
    std::vector<std::pair<QString, QVariant>> mics{{"Default mic", QString()}};
    for (const auto& m : state_.microphones())
        mics.push_back({QString::fromStdString(m.name), QString::fromStdString(m.uniqueID)});
    auto* micPicker =
        picker("micPicker", mics, QString::fromStdString(state_.microphoneID()), [this](const QVariant& v) {
            state_.editChoices([&](PanelChoices& next) { next.microphoneID = v.toString().toStdString(); });
        });
    micPicker->setMaximumWidth(190);
    // The choice of microphone is kept while the toggle is off; it just can't be changed. During a
    // take the disabled card locks this picker whatever is set here.
    micPicker->setEnabled(state_.useMicrophone());
    auto* system = toggle("systemAudioToggle", "System audio", state_.useSystemAudio(), [this](bool on) {
        state_.editChoices([&](PanelChoices& next) { next.useSystemAudio = on; });
    });
    auto* card = new ControlPanelCard("Audio", column({row({mic, nullptr, micPicker}), system}), "audioCard");
    card->setEnabled(l.audioEnabled);
    return card;
}

// Builds the control for one of the three record states. Each case must set w, which is used after
// the switch.
QWidget* ControlPanel::recordControls(const PanelLayout& l) {
    QWidget* w = nullptr;
    switch (l.record) {
        case PanelLayout::Record::start: {
            auto* start = new RecordButton("Start Recording", RecordButton::Leading::yellowDot, {},
                                           QString::fromUtf8(UserText::hotKeyStartStop.data()));
            start->setObjectName("startButton");
            start->setEnabled(l.startEnabled);
            connect(start, &QAbstractButton::clicked, this, [this] {
                state_.startRecording();
                // The phase handler in the constructor also closes the panel when the take leaves
                // idle, so one click can lead to two calls of this action.
                host_.closePanel.action();
            });
            w = start;
            break;
        }
        case PanelLayout::Record::stopPause: {
            auto* stop = new RecordButton("Stop", RecordButton::Leading::symbol, "stop.fill");
            stop->setObjectName("stopButton");
            connect(stop, &QAbstractButton::clicked, this, [this] { state_.stopRecording(); });
            // Text and symbol are fixed when the button is made. They change after a click because
            // the new phase brings a rebuild.
            auto* pause = new BlueButton(l.paused ? "Resume" : "Pause", l.paused ? "play.fill" : "pause.fill");
            pause->setObjectName("pauseButton");
            pause->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            connect(pause, &QAbstractButton::clicked, this, [this] { state_.togglePause(); });
            w = row({stop, pause}, 8);
            break;
        }
        case PanelLayout::Record::spinner: {
            auto* spinner = new Spinner;
            spinner->setObjectName("spinner");
            w = row({nullptr, spinner, nullptr});
            break;
        }
    }
    // The same height for all three variants, so the bottom bar doesn't jump when the phase
    // changes.
    w->setFixedHeight(38);
    return w;
}

QWidget* ControlPanel::bottomBar() {
    auto* library = barButton("libraryButton", "Library", "square.grid.2x2");
    connect(library, &QToolButton::clicked, this, [this] {
        if (host_.showLibrary) host_.showLibrary();
        // Library closes the panel after opening; the Settings button below leaves that call out.
        host_.closePanel.action();
    });
    auto* settings = barButton("settingsButton", "Settings", "gearshape");
    connect(settings, &QToolButton::clicked, this, [this] {
        if (host_.showSettings) host_.showSettings();
    });
    auto* quit = barButton("quitButton", "Quit", {});
    // A host without its own quit handler gets the plain application quit.
    connect(quit, &QToolButton::clicked, this, [this] { host_.quit ? host_.quit() : QCoreApplication::quit(); });
    return row({library, settings, nullptr, quit}, 14);
}

// --- FixedPanel ----------------------------------------------------------------------

FixedPanel::FixedPanel(PanelState& state, PanelHost host, QWidget* parent) : QScrollArea(parent) {
    setFixedSize(width, height);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Made without a parent, so its first rebuild() sizes it to its content. setWidget() below
    // then takes ownership, and from there on the scroll area sizes it.
    panel_ = new ControlPanel(state, std::move(host));
    // Lets the panel follow the viewport's width, so it gets narrower when the vertical scroll bar
    // shows and isn't cut off at the side.
    setWidgetResizable(true);
    setWidget(panel_);
}

}  // namespace kivo
