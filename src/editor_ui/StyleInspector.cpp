/*
 * Lists the style presets as rows with a swatch, a summary and buttons, and saves the look of the
 * current project as a new preset. The rows are drawn from presets_ and defaultID_, and buildRows
 * replaces them all whenever either may have changed. Saving and deleting go through changeStore,
 * which works on the I/O queue and brings the new list back to the main thread; starring only
 * writes a setting and redraws at once. Apply hands a copy of the preset to the session and leaves
 * the list alone.
 */
#include "editor_ui/StyleInspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "editor/EditorSession.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"
#include "model/Wallpaper.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/SettingsStore.h"
#include "ui/Brand.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {

// Id of the preset that wears the star when the settings name none, and that gets it back when the
// starred one is deleted.
constexpr const char* fallbackID = "clean";

// Only get is used, so the empty set is never called. Text that is not a hex colour paints black.
QColor colorOf(const std::string& text) {
    return hexBinding(text, {}).get();
}

// For two spaces, "My look" and a tab, from stops at 2 and to at 9, which leaves the 7 characters
// between. Text of blanks alone ends with from equal to to and gives an empty string.
QString trimmed(const QString& text) {
    // Spaces and tabs at both ends only.
    int from = 0;
    int to = static_cast<int>(text.size());
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.mid(from, to - from);
}

QPushButton* iconButton(const QString& symbol, const QColor& color, const QString& tip) {
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setIcon(QIcon(Icons::symbol(symbol, 14, color)));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(22, 22);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

}  // namespace

StyleInspector::StyleInspector(EditorSession& session, const PresetStore& presets, QWidget* parent)
    : QWidget(parent), session_(session), store_(presets), defaults_(presets.defaults()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* list = new InspectorSection(QStringLiteral("Presets"));
    // The rows have a widget of their own so that buildRows can empty its layout without touching
    // the note below.
    rows_ = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows_);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(6);
    list->addContent(rows_);
    list->addContent(InspectorParts::note(
        QStringLiteral("A preset sets the canvas, backdrop, cursor, camera layout and auto-zoom in one click. The "
                       "starred one is used for new recordings and their instant links.")));
    column->addWidget(list);

    auto* saving = new InspectorSection(QStringLiteral("Save this look"));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    name_ = new QLineEdit;
    name_->setPlaceholderText(QStringLiteral("Preset name"));
    save_ = new QPushButton(QStringLiteral("Save"));
    // The field starts out empty and textChanged has not fired yet, so the button is disabled by
    // hand.
    save_->setEnabled(false);
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { save_->setEnabled(!trimmed(text).isEmpty()); });
    // Return reaches save even while the button is disabled, which is why save checks the name
    // again.
    connect(name_, &QLineEdit::returnPressed, this, &StyleInspector::save);
    connect(save_, &QPushButton::clicked, this, &StyleInspector::save);
    line->addWidget(name_, 1);
    line->addWidget(save_);
    saving->addContent(row);
    column->addWidget(saving);

    // Comes last because buildRows needs rows_ and its layout.
    load();
}

// Both tables are indexed by the enum's number, so their order must follow the enumerators, and a
// new enumerator needs an entry here or the index runs past the end. Aspect 1, layout 1 and an
// auto-zoom of 1.8 read "16:9 · Bubble · zoom 1.8×".
QString StyleInspector::summary(const StylePreset& preset) {
    static const char* aspects[] = {"Original", "16:9", "9:16", "1:1", "4:5", "4:3"};
    static const char* layouts[] = {"Hidden", "Bubble", "Side by side", "Full camera"};
    const QString zoom =
        preset.autoZoom ? QString::asprintf("zoom %.1f×", preset.autoZoomScale) : QStringLiteral("no zoom");
    return QString::fromUtf8(aspects[static_cast<int>(preset.canvas.aspect)]) + QStringLiteral(" · ") +
           QString::fromUtf8(layouts[static_cast<int>(preset.cameraLayout)]) + QStringLiteral(" · ") + zoom;
}

// Reads the store directly on the calling thread, so the rows are there as soon as the constructor
// returns.
void StyleInspector::load() {
    presets_ = store_.all();
    defaultID_ = defaults_.string(PresetStore::defaultKey).value_or(fallbackID);
    buildRows();
}

void StyleInspector::buildRows() {
    auto* column = static_cast<QVBoxLayout*>(rows_->layout());
    // takeAt hands over the layout item, which is deleted here, but not the widget in it.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            // A star click gets here from inside a button of the row being removed, and the id it
            // passed lives in that button's connection. Deleting the row at once would destroy
            // both while they are in use.
            w->deleteLater();
        }
        delete item;
    }
    const QColor secondary = Brand::secondary(palette());
    for (const StylePreset& preset : presets_) {
        auto* row = new QFrame;
        row->setObjectName(QString::fromStdString("preset-" + preset.id));
        row->setAutoFillBackground(false);
        // The selector names this one frame; a plain QFrame rule would also style any child that
        // is a QFrame. The id becomes part of the selector, so it must keep to characters valid
        // there, as the UUIDs from save do.
        row->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: rgba(0,0,0,10); border-radius: 8px; }").arg(row->objectName()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        line->addWidget(new PresetSwatch(preset.canvas));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Long names and summaries give way to the buttons: the column is
        // narrow. Each keeps its whole text in a tool tip.
        auto* name = new ElidedLabel(QString::fromStdString(preset.name));
        name->setObjectName(QStringLiteral("name"));
        name->setFont(TextStyle::callout());
        auto* sum = new ElidedLabel(summary(preset));
        sum->setObjectName(QStringLiteral("summary"));
        sum->setFont(TextStyle::font(9));
        QPalette faint = sum->palette();
        faint.setColor(QPalette::WindowText, secondary);
        sum->setPalette(faint);
        texts->addWidget(name);
        texts->addWidget(sum);
        line->addLayout(texts, 1);

        const bool starred = preset.id == defaultID_;
        auto* starButton = iconButton(
            starred ? QStringLiteral("star.fill") : QStringLiteral("star"), starred ? Brand::yellow() : secondary,
            starred ? QStringLiteral("Used for new recordings") : QStringLiteral("Use for new recordings"));
        starButton->setObjectName(QStringLiteral("star"));
        // Held by value in the click handlers, because presets_ may be replaced while the row
        // still exists.
        const std::string id = preset.id;
        connect(starButton, &QPushButton::clicked, this, [this, id] { star(id); });
        line->addWidget(starButton);
        // Built-in presets get no such button, so deleteButton returns null for them.
        if (!preset.builtIn) {
            auto* trash = iconButton(QStringLiteral("trash"), secondary, QStringLiteral("Delete preset"));
            trash->setObjectName(QStringLiteral("delete"));
            connect(trash, &QPushButton::clicked, this, [this, id] { remove(id); });
            line->addWidget(trash);
        }
        auto* apply = new QPushButton(QStringLiteral("Apply"));
        apply->setObjectName(QStringLiteral("apply"));
        apply->setStyleSheet(QStringLiteral("QPushButton { font-size: 11px; padding: 2px 8px; }"));
        // Apply uses the preset as it was when the row was built.
        const StylePreset copy = preset;
        connect(apply, &QPushButton::clicked, this, [this, copy] { session_.applyPreset(copy); });
        line->addWidget(apply);
        column->addWidget(row);
    }
}

// Null when no row has this id. The row is found first because the button names repeat in each
// row. The next buildRows replaces the button, so the pointer should not be kept.
QPushButton* StyleInspector::starButton(const std::string& id) const {
    auto* row = rows_->findChild<QFrame*>(QString::fromStdString("preset-" + id));
    return row ? row->findChild<QPushButton*>(QStringLiteral("star")) : nullptr;
}

QPushButton* StyleInspector::deleteButton(const std::string& id) const {
    auto* row = rows_->findChild<QFrame*>(QString::fromStdString("preset-" + id));
    return row ? row->findChild<QPushButton*>(QStringLiteral("delete")) : nullptr;
}

QPushButton* StyleInspector::applyButton(const std::string& id) const {
    auto* row = rows_->findChild<QFrame*>(QString::fromStdString("preset-" + id));
    return row ? row->findChild<QPushButton*>(QStringLiteral("apply")) : nullptr;
}

ElidedLabel* StyleInspector::summaryLabel(const std::string& id) const {
    auto* row = rows_->findChild<QFrame*>(QString::fromStdString("preset-" + id));
    return row ? row->findChild<ElidedLabel*>(QStringLiteral("summary")) : nullptr;
}

// Copies the look out of the project right here, so the queued write does not depend on later
// edits.
void StyleInspector::save() {
    const QString name = trimmed(name_->text());
    if (name.isEmpty()) return;
    const EditProject& project = session_.project();
    StylePreset preset;
    // A new random id each time, so two looks saved under the same name still have different ids.
    preset.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    preset.name = name.toStdString();
    preset.canvas = project.canvas;
    preset.cursor = project.cursor;
    preset.cameraLayout = project.camera.layout;
    preset.cameraSize = project.camera.size;
    preset.cameraZoomBehavior = project.camera.zoomBehavior;
    preset.autoZoom = project.autoZoom;
    preset.autoZoomScale = project.autoZoomScale;
    preset.builtIn = false;
    changeStore([preset](const PresetStore& store) { store.save(preset); });
    // Clearing fires textChanged, which disables Save, so a second click does not store the look
    // twice. It happens before the write has finished.
    name_->clear();
}

// The list of presets stays the same, so there is no trip through the I/O queue; the rows are
// rebuilt because the star's icon, colour and tip are set when its button is made.
void StyleInspector::star(const std::string& id) {
    defaults_.setString(PresetStore::defaultKey, id);
    defaultID_ = id;
    buildRows();
}

void StyleInspector::remove(const std::string& id) {
    // The star goes back to the fallback here, where the settings live.
    if (defaults_.string(PresetStore::defaultKey).value_or(fallbackID) == id)
        defaults_.setString(PresetStore::defaultKey, fallbackID);
    changeStore([id](const PresetStore& store) { store.removeUserPreset(id); });
}

// change runs on the I/O queue after the caller has returned, so it must own what it needs and
// touch no widget. If the inspector is destroyed in the meantime the change is still made, and
// only the redraw is dropped.
void StyleInspector::changeStore(std::function<void(const PresetStore&)> change) {
    QPointer<StyleInspector> self(this);
    // The store is copied into the task, which therefore does not reach into the inspector from
    // the other thread.
    SerialQueue::io().post([self, store = store_, change = std::move(change)] {
        change(store);
        // store.all() is evaluated while this lambda is being created, so the list is read on the
        // I/O queue, after the change, and only the result travels to the main thread.
        MainThread::post([self, presets = store.all()]() mutable {
            if (!self) return;
            self->presets_ = std::move(presets);
            // Read again on arrival, since the star may have moved while the queue was working.
            self->defaultID_ = self->defaults_.string(PresetStore::defaultKey).value_or(fallbackID);
            self->buildRows();
        });
    });
}

// Keeps its own canvas, so it can still paint after presets_ is replaced. The size is repeated as
// the box in paintEvent, and the two must change together.
PresetSwatch::PresetSwatch(CanvasStyle canvas, QWidget* parent) : QWidget(parent), canvas_(std::move(canvas)) {
    setFixedSize(34, 22);
}

// Paints the backdrop first and then a nearly opaque white card for the screen on top of it.
void PresetSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 34, 22);
    QPainterPath clip;
    clip.addRoundedRect(box, 5, 5);
    // Set before any fill, so that the backdrop, and a card without padding, get the swatch's
    // rounded corners.
    painter.setClipPath(clip);
    using Kind = CanvasStyle::BackdropKind;
    switch (canvas_.backdrop) {
        case Kind::wallpaper: {
            const Wallpaper& paper = Wallpaper::named(canvas_.wallpaper);
            QLinearGradient fill(box.topLeft(), box.bottomRight());
            fill.setColorAt(0, colorOf(paper.from));
            fill.setColorAt(1, colorOf(paper.to));
            painter.fillRect(box, fill);
            break;
        }
        case Kind::gradient: {
            QLinearGradient fill(box.topLeft(), box.bottomRight());
            fill.setColorAt(0, colorOf(canvas_.gradientFrom));
            fill.setColorAt(1, colorOf(canvas_.gradientTo));
            painter.fillRect(box, fill);
            break;
        }
        case Kind::solid:
            painter.fillRect(box, colorOf(canvas_.solid));
            break;
        case Kind::image:
            // The picture itself is not loaded for the swatch; flat grey marks this kind.
            painter.fillRect(box, Qt::gray);
            break;
        case Kind::none:
            painter.fillRect(box, Qt::black);
            break;
    }
    // Only whether there is padding counts, not how much: with it the card is 34 - 10 = 24 by 22 -
    // 10 = 12, without it the card covers the whole swatch and the backdrop only shows through its
    // 0.85 opacity. The corner radius is treated the same way, as 2 or 0.
    const QRectF screen = canvas_.padding > 0 ? box.adjusted(5, 5, -5, -5) : box;
    QPainterPath front;
    const double radius = canvas_.cornerRadius > 0 ? 2 : 0;
    front.addRoundedRect(screen, radius, radius);
    painter.fillPath(front, QColor::fromRgbF(1, 1, 1, 0.85));
}

}  // namespace kivo
