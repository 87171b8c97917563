/*
 * Builds the settings window and keeps its General tab in step with the shared PanelState. A
 * control's signal edits the choices through editChoices(), and choicesChanged leads back to
 * sync(), which writes the state into the controls without setting off their signals again. The
 * section helpers build titled forms and line up their label columns, for this page and for the
 * Account page handed in later. The window opens through present(), which places it once and
 * afterwards just brings it forward.
 */
#include "panels/SettingsView.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/UserText.h"
#include "platform/linux/FileReveal.h"
#include "ui/Brand.h"
#include "ui/Icons.h"
#include "ui/SegmentedControl.h"
#include "ui/WindowPlacement.h"

namespace kivo {

QString AppVersion::display(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    return QString::fromStdString(shortVersion.value_or("dev")) + " (" + QString::fromStdString(build.value_or("0")) +
           ")";
}

// Both macros have to expand to string literals. One that is undefined leaves its optional empty,
// so a build with neither shows "dev (0)".
QString AppVersion::display() {
#ifdef KIVO_VERSION
    const std::optional<std::string> version = std::string(KIVO_VERSION);
#else
    const std::optional<std::string> version;
#endif
#ifdef KIVO_BUILD_NUMBER
    const std::optional<std::string> build = std::string(KIVO_BUILD_NUMBER);
#else
    const std::optional<std::string> build;
#endif
    return display(version, build);
}

void revealFile(const QString& path) {
    FileReveal::reveal(path.toStdString());
}

namespace {
// The button is made without a parent; the form it is added to takes it over. The object name lets
// findChild() reach it.
QPushButton* linkButton(const QString& text, const char* name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; text-align: left; padding: 0; }")
                         .arg(Brand::blue().name()));
    return b;
}

}  // namespace

// Hands back two things: the box, which the caller must put into a layout, and through `form` the
// layout to add rows to. The form belongs to the box, which is how alignSections() finds it
// beneath the page.
QGroupBox* settingsSection(const QString& title, QFormLayout*& form) {
    auto* box = new QGroupBox(title);
    form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

// Each form sizes its label column on its own, so a first pass finds the widest label over all
// forms and a second gives every label that minimum. If the widest wants 220 pixels, a short
// "Logs" gets 220 too. Call it once the rows are in place, since rows added later are not
// measured; rows without a label widget are skipped.
void alignSections(QWidget* page) {
    std::vector<QWidget*> labels;
    int widest = 0;
    for (auto* form : page->findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.push_back(item->widget());
                widest = std::max(widest, item->widget()->sizeHint().width());
            }
    for (QWidget* label : labels) label->setMinimumWidth(widest);
}

GeneralSettings::GeneralSettings(PanelState& state, const std::filesystem::path& library, QWidget* parent)
    : QWidget(parent), state_(state) {
    // The same 520 is returned by sizeHint() in the header; change both together.
    setFixedHeight(520);
    auto* column = new QVBoxLayout(this);

    QFormLayout* recording = nullptr;
    column->addWidget(settingsSection("Recording", recording));
    auto* countdown = new QCheckBox;
    countdown->setObjectName("countdownToggle");
    // editChoices() gets a lambda holding `on` by reference, so it has to run that lambda before
    // returning. The other controls below rely on the same.
    connect(countdown, &QCheckBox::toggled, this,
            [this](bool on) { state_.editChoices([&](PanelChoices& next) { next.countdown = on; }); });
    recording->addRow("3-2-1 countdown", countdown);
    // The order of the segments carries meaning: index 0 is hd1080 and index 1 is uhd4k, both in
    // the picked handler and in sync(). A new quality needs all three places changed.
    auto* quality = new SegmentedControl({{"1080p", {}}, {"4K", {}}});
    quality->setObjectName("qualityPicker");
    quality->setMaximumWidth(160);
    connect(quality, &SegmentedControl::picked, this, [this](int i) {
        state_.editChoices([&](PanelChoices& next) { next.quality = i == 0 ? Quality::hd1080 : Quality::uhd4k; });
    });
    recording->addRow("Maximum quality", quality);
    auto* clicks = new QCheckBox;
    clicks->setObjectName("clicksToggle");
    clicks->setToolTip(
        "Adds a click effect in the editor and in instant links. You can change it per recording in "
        "the editor's Cursor tab.");
    connect(clicks, &QCheckBox::toggled, this,
            [this](bool on) { state_.editChoices([&](PanelChoices& next) { next.clickHighlights = on; }); });
    recording->addRow("Show clicks in new recordings", clicks);
    auto* editor = new QCheckBox;
    editor->setObjectName("editorToggle");
    connect(editor, &QCheckBox::toggled, this,
            [this](bool on) { state_.editChoices([&](PanelChoices& next) { next.openEditorAfterRecording = on; }); });
    recording->addRow("Open the editor after each recording", editor);
    const QString shown = QString::fromStdString(library.string());
    auto* saved = linkButton(shown, "savedTo");
    // Path and text are captured by copy because `library` is a reference that may be gone by the
    // time of a click.
    connect(saved, &QPushButton::clicked, this, [library, shown] {
        Folders::ensure(library);
        QDesktopServices::openUrl(QUrl::fromLocalFile(shown));
    });
    recording->addRow("Saved to", saved);

    QFormLayout* keys = nullptr;
    column->addWidget(settingsSection("Shortcuts (work in any app)", keys));
    const std::pair<const char*, std::string_view> shortcuts[] = {{"Start / stop", UserText::hotKeyStartStop},
                                                                  {"Pause / resume", UserText::hotKeyPause},
                                                                  {"Restart", UserText::hotKeyRestart},
                                                                  {"Cancel", UserText::hotKeyCancel},
                                                                  {"Draw", UserText::hotKeyDraw}};
    // A string_view need not end in a null character, so its length is passed along.
    for (const auto& [label, key] : shortcuts)
        keys->addRow(label, new QLabel(QString::fromUtf8(key.data(), key.size())));

    QFormLayout* about = nullptr;
    column->addWidget(settingsSection("About", about));
    auto* version = new QLabel(AppVersion::display());
    version->setObjectName("version");
    about->addRow("Version", version);
    auto* logs = linkButton(QString::fromUtf8(UserText::showInFolder.data()), "showLogs");
    // The log path is asked for at the click, not when the page is built.
    connect(logs, &QPushButton::clicked, this, [] { revealFile(QString::fromStdString(Log::url().string())); });
    about->addRow("Logs", logs);
    column->addStretch(1);
    // Has to follow the last addRow(), and the boxes must already be children of this page, which
    // column->addWidget() has seen to.
    alignSections(this);

    connect(&state_, &PanelState::choicesChanged, this, [this] { sync(); });
    // Fills the controls for the first time, as choicesChanged reports later changes only.
    sync();
}

// Finds the controls by object name and uses the result unchecked, so the names here must match
// those set in the constructor.
void GeneralSettings::sync() {
    auto set = [this](const char* name, bool on) {
        auto* box = findChild<QCheckBox*>(name);
        // setChecked() emits toggled when the value changes, which would send the state just read
        // back into editChoices(). The quality picker needs no blocker because setSelected() emits
        // nothing.
        const QSignalBlocker block(box);
        box->setChecked(on);
    };
    set("countdownToggle", state_.countdown());
    set("clicksToggle", state_.clickHighlights());
    set("editorToggle", state_.openEditorAfterRecording());
    // Any quality other than hd1080 shows as 4K.
    findChild<SegmentedControl*>("qualityPicker")->setSelected(state_.quality() == Quality::hd1080 ? 0 : 1);
}

SettingsView::SettingsView(PanelState& state, const std::filesystem::path& library, QWidget* parent)
    : QTabWidget(parent), state_(state) {
    setWindowTitle("KIVO Settings");
    setFixedWidth(500);
    const QColor ink = Brand::primary(palette());
    // General must stay the first tab, since the code here and in setAccountPage() reaches it as
    // widget(0).
    addTab(new GeneralSettings(state_, library), QIcon(Icons::symbol("gearshape", 16, ink)), "General");
    widget(0)->setObjectName("general");
    // The desktop's close-window key.
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeKey->setContext(Qt::WindowShortcut);
    // close() merely hides a widget without WA_DeleteOnClose, which is not set here, so present()
    // can show the same window again.
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

// The first page wins: a later call returns at once and leaves its page with the caller. Adding
// the tab also chooses the current one, so with no account user ID the window turns to Account,
// and otherwise to General.
void SettingsView::setAccountPage(QWidget* page) {
    if (account_) return;
    account_ = page;
    page->setObjectName("account");
    alignSections(page);
    addTab(page, QIcon(Icons::symbol("person.crop.circle", 16, Brand::primary(palette()))), "Account");
    setCurrentWidget(initialTab(state_.accountUserID().has_value(), true) == "account" ? page : widget(0));
}

QString SettingsView::initialTab(bool signedIn, bool hasAccountPage) {
    // Account is chosen in one case of four, signed out with the page present; signed out without
    // it still gives General.
    return !signedIn && hasAccountPage ? QStringLiteral("account") : QStringLiteral("general");
}

void SettingsView::present() {
    if (!placed_) {
        // No remembered frame: open where the user is looking.
        placed_ = true;
        // The size has to be settled before centring, which depends on it.
        adjustSize();
        WindowPlacement::centreOnPointerScreen(this);
    }
    // show() does nothing for a window already visible, so raise() and activateWindow() are what
    // bring it forward then.
    show();
    raise();
    activateWindow();
}

}  // namespace kivo
