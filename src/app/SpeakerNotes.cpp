/*
 * Shows an editable note in a floating window and keeps its text and font size in the settings.
 * Edits and slider moves go straight to the store, and reload() brings the stored values back with
 * signals blocked, so loading never counts as an edit. SpeakerNotes builds the window on the first
 * show and afterwards only hides it, reloading the view whenever it is shown again.
 */
#include "app/SpeakerNotes.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/FloatingWindow.h"
#include "platform/SettingsStore.h"
#include "ui/Brand.h"
#include "ui/Icons.h"

namespace kivo {

namespace {
// QSlider holds integers only: 18 points is position 180, and the range 12 to 40 becomes 120 to
// 400.
constexpr int sliderSteps = 10;  // the slider moves in tenths of a point

// A plain window that reports its own closing. The close only hides it, as it is not set to delete
// itself, so the owner can show it again.
class NotesWindow : public QWidget {
public:
    std::function<void()> onClosed;

protected:
    void closeEvent(QCloseEvent* e) override {
        QWidget::closeEvent(e);
        // The owner learns of it on the next turn, with the window already hidden.
        QTimer::singleShot(0, [cb = onClosed] {
            if (cb) cb();
        });
    }
};
}  // namespace

NotesView::NotesView(SettingsStore& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    editor_ = new QPlainTextEdit(this);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    auto* editorBox = new QVBoxLayout;
    editorBox->setContentsMargins(10, 10, 10, 10);
    editorBox->addWidget(editor_);
    column->addLayout(editorBox, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    const QColor secondary = Brand::secondary(palette());
    auto* smaller = new QLabel(this);
    smaller->setPixmap(Icons::symbol("textformat.size.smaller", 16, secondary));
    auto* larger = new QLabel(this);
    larger->setPixmap(Icons::symbol("textformat.size.larger", 16, secondary));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(12 * sliderSteps, 40 * sliderSteps);
    row->addWidget(smaller);
    row->addWidget(slider_, 1);
    row->addWidget(larger);
    column->addLayout(row);

    reload();
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { settings_.setString("speakerNotes", editor_->toPlainText().toStdString()); });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { setFontSize(v / double(sliderSteps)); });
}

void NotesView::reload() {
    // Without the blockers, loading would write back to the settings. A stored size of 50 puts the
    // slider at 400, and its signal would then store 40.
    const QSignalBlocker b1(editor_), b2(slider_);
    editor_->setPlainText(QString::fromStdString(settings_.string("speakerNotes").value_or("")));
    // Kept as stored, even outside 12 to 40; only the slider position below is clamped.
    fontSize_ = settings_.number("speakerNotesFontSize").value_or(18);
    slider_->setValue(qRound(std::clamp(fontSize_, 12.0, 40.0) * sliderSteps));
    applyFontSize();
}

void NotesView::applyFontSize() {
    // Sizes are in pixels here as everywhere in the interface.
    QFont f = editor_->font();
    // Qt accepts only pixel sizes above zero, and a stored size may be zero or negative.
    f.setPixelSize(std::max(1, qRound(fontSize_)));
    editor_->setFont(f);
}

void NotesView::setFontSize(double points) {
    fontSize_ = std::clamp(points, 12.0, 40.0);
    settings_.setNumber("speakerNotesFontSize", fontSize_);
    applyFontSize();
    // The slider's own signal calls this method. Unblocked, a size of 18.25 would move the slider
    // to 183, which would come back as 18.3 and replace the stored 18.25.
    const QSignalBlocker b(slider_);
    slider_->setValue(qRound(fontSize_ * sliderSteps));
}

void NotesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The opaque window colour goes first, since the yellow is translucent and the editor above
    // lets both show through.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.fillRect(rect(), Brand::withAlpha(Brand::softYellow(), 0.35));
}

SpeakerNotes::SpeakerNotes(SettingsStore& settings) : settings_(settings) {}
SpeakerNotes::~SpeakerNotes() = default;

QRect SpeakerNotes::initialFrame(const QRect& available) {
    // 380 is the width of 340 plus the margin of 40: on an area 1440 wide starting at 0 the window
    // spans 1060 to 1400.
    return QRect(available.x() + available.width() - 380, available.y() + 40, 340, 420);
}

void SpeakerNotes::show() {
    if (!panel_) {
        auto window = std::make_unique<NotesWindow>();
        window->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setWindowTitle(QString::fromUtf8(title));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new NotesView(settings_, window.get()));
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
        window->setGeometry(initialFrame(available));
        window->onClosed = [this] {
            if (onVisibilityChange) onVisibilityChange();
        };
        panel_ = std::move(window);
    } else if (auto* view = panel_->findChild<NotesView*>()) {
        // The settings may have changed while the window was hidden. This replaces the whole text,
        // so the editor's undo history starts over.
        view->reload();
    }
    FloatingWindow::setLevel(panel_.get(), FloatingWindow::Level::floating);
    FloatingWindow::orderFront(panel_.get());
    if (onVisibilityChange) onVisibilityChange();
}

void SpeakerNotes::toggle() {
    if (panel_ && panel_->isVisible()) {
        // Hiding does not pass through closeEvent(), so the change has to be reported here.
        panel_->hide();
        if (onVisibilityChange) onVisibilityChange();
        return;
    }
    show();
}

bool SpeakerNotes::isVisible() const {
    return panel_ && panel_->isVisible();
}

std::optional<uint32_t> SpeakerNotes::windowID() const {
    // A window that is hidden but already made still gives its ID.
    if (!panel_) return std::nullopt;
    return static_cast<uint32_t>(panel_->winId());
}

}  // namespace kivo
