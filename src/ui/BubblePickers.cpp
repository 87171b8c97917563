/*
 * Builds the two bubble pickers as rows of small self-painted buttons, each given its selected
 * state once, at construction. A click only calls the picker's onPick; the mark moves when a
 * picker is built with the new selection. The colour well opens a chooser that is parented to the
 * window and found again by object name, so no picker keeps a pointer to it. Each colour change
 * looks up the picker then in the window, and destroying an OutlinePicker queues a check that
 * closes choosers left without one.
 */
#include "ui/BubblePickers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QColorSpace>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cctype>

#include "model/BubbleOutlineStyle.h"
#include "render/ShapePainterPath.h"
#include "ui/Brand.h"
#include "ui/Icons.h"

namespace kivo {

namespace {

class ShapeButton : public QAbstractButton {
public:
    ShapeButton(BubbleShape shape, bool selected) : shape_(shape), selected_(selected) {
        setFixedSize(32, 32);
        setToolTip(ShapePicker::label(shape));
        setAccessibleName(ShapePicker::label(shape));
        // A click must not toggle anything: selected_ is fixed at construction, and the paint code
        // reads that field rather than isChecked().
        setCheckable(false);
        setObjectName(QString::fromUtf8(toString(shape).data()));
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(rect()), 9, 9);
            p.fillPath(bg, Brand::withAlpha(Brand::blue(), 0.12));
        }
        const QRectF inner = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.fillPath(toPainterPath(BubbleShapes::fitted(shape_, inner)),
                   selected_ ? Brand::blue() : Brand::withAlpha(Brand::primary(palette()), 0.25));
    }

private:
    BubbleShape shape_;
    bool selected_;
};

class Swatch : public QAbstractButton {
public:
    Swatch(std::string value, bool selected) : value_(std::move(value)), selected_(selected) {
        setFixedSize(22, 22);
        setObjectName(QString::fromStdString(value_));
    }
    bool selected() const { return selected_; }

protected:
    // The centre is (11, 11) and 121 is 11 squared, so only the inscribed circle takes clicks. A
    // press at (11, 0) gives exactly 121 and counts; the corner (0, 0) gives 242 and doesn't.
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 121;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::withAlpha(Brand::blue(), 0.12));
            p.drawEllipse(r);
        }
        if (value_ == "none") {
            p.drawPixmap(QPointF(4, 4), Icons::symbol("nosign", 14, Brand::secondary(palette())));
        } else {
            // A value that yields no colour gets a transparent fill, which leaves just the thin
            // ring drawn below.
            const auto c = BubbleOutlineStyle::nsColor(value_);
            const QRectF dot(4, 4, 14, 14);
            p.setPen(Qt::NoPen);
            p.setBrush(c ? QColor::fromRgbF(c->red, c->green, c->blue) : QColor(Qt::transparent));
            p.drawEllipse(dot);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(0, 0, 0, qRound(0.15 * 255)), 1));
            p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        if (selected_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Brand::withAlpha(Brand::blue(), 0.6), 1.5));
            // Half the 1.5 pen lies on each side of the path, so the 0.75 inset keeps the ring
            // within the widget, where it would otherwise be clipped.
            p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }

private:
    std::string value_;
    bool selected_;
};

class ColorWell : public QAbstractButton {
public:
    explicit ColorWell(QColor color) : color_(color) {
        setFixedSize(30, 20);
        setToolTip("Any color");
        setAccessibleName("Custom outline color");
        setObjectName("well");
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.25), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 2, 2);
    }

private:
    QColor color_;
};

// The only link between the chooser made in pickCustom() and the lookups below, so all of them
// must use this same name.
const QString kChooserName = QStringLiteral("outlineChooser");

// The picker a window shows now; the ones its host has replaced are already
// out of the window.
OutlinePicker* pickerIn(QWidget* window) {
    if (!window) return nullptr;
    // A picker without a parent is its own window, and findChild looks only at descendants, so the
    // window itself is tested first.
    if (auto* picker = qobject_cast<OutlinePicker*>(window)) return picker;
    return window->findChild<OutlinePicker*>();
}

QColorDialog* chooserIn(QWidget* window) {
    return window->findChild<QColorDialog*>(kChooserName, Qt::FindDirectChildrenOnly);
}

// A chooser whose window no longer shows an outline picker has nothing to
// write to.
void closeOrphanedChoosers() {
    // A dialog is a top-level widget even when it has a parent, so choosers of all windows turn up
    // here. The list holds plain pointers, and it stays usable while closing because
    // WA_DeleteOnClose defers the deletion to the event loop.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* chooser = qobject_cast<QColorDialog*>(top);
        if (chooser && chooser->objectName() == kChooserName && !pickerIn(chooser->parentWidget())) chooser->close();
    }
}

}  // namespace

// --- ShapePicker --------------------------------------------------------------

QString ShapePicker::label(BubbleShape shape) {
    return QString::fromUtf8(BubbleShapes::label(shape).data(), qsizetype(BubbleShapes::label(shape).size()));
}

ShapePicker::ShapePicker(BubbleShape selection, QWidget* parent) : QWidget(parent), selection_(selection) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (BubbleShape shape : allBubbleShapes()) {
        auto* b = new ShapeButton(shape, shape == selection);
        // onPick is read at click time, so a host can assign it after construction; while it is
        // empty, clicks do nothing.
        connect(b, &QAbstractButton::clicked, this, [this, shape] {
            if (onPick) onPick(shape);
        });
        row->addWidget(b);
    }
    row->addStretch(1);
}

// --- OutlinePicker ------------------------------------------------------------

bool OutlinePicker::swatchSelected(const std::string& swatch, const std::string& selection) {
    // The sizes are compared first because std::equal takes only the start of the second range and
    // would run past a shorter selection. "#ffcc00" matches "#FFCC00".
    return swatch.size() == selection.size() &&
           std::equal(swatch.begin(), swatch.end(), selection.begin(), [](char a, char b) {
               // The casts matter because tolower is undefined for negative values, which a plain
               // char can hold.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::vector<std::string> OutlinePicker::swatchValues() {
    std::vector<std::string> values{"none"};
    for (const auto& p : BubbleOutlineStyle::presets()) values.push_back(p);
    return values;
}

QColor OutlinePicker::wellColor(const std::string& selection) {
    if (auto c = BubbleOutlineStyle::nsColor(selection)) return QColor::fromRgbF(c->red, c->green, c->blue);
    return Brand::nsYellow();
}

// Brings a colour held in another model, such as HSV, to RGB before its channels are read. Alpha
// is dropped, as only three channels are passed on.
std::string OutlinePicker::hex(const QColor& color) {
    QColor srgb = color.toRgb();
    return BubbleOutlineStyle::hex({srgb.redF(), srgb.greenF(), srgb.blueF()});
}

OutlinePicker::OutlinePicker(const std::string& selection, QWidget* parent) : QWidget(parent), selection_(selection) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new QLabel("Outline"));
    row->addStretch(1);
    for (const auto& value : swatchValues()) {
        auto* s = new Swatch(value, swatchSelected(value, selection));
        s->setToolTip(value == "none" ? QStringLiteral("No outline") : QString::fromStdString(value));
        // The value is captured by copy, since the loop's reference points into a temporary vector
        // that is gone once the constructor ends.
        connect(s, &QAbstractButton::clicked, this, [this, value] {
            if (onPick) onPick(value);
        });
        row->addWidget(s);
    }
    // A selection that equals none of the swatches marks none of them; the well is then the one
    // place that can show its colour.
    auto* well = new ColorWell(wellColor(selection));
    connect(well, &QAbstractButton::clicked, this, &OutlinePicker::pickCustom);
    row->addWidget(well);
}

// The queued call uses qApp as its context and a free function as its target, so nothing in it
// refers to the destroyed picker. If a successor is in the window by then, the chooser stays open.
OutlinePicker::~OutlinePicker() {
    // Looked at once the host has put the picker's successor (if any) in place.
    if (QCoreApplication::instance()) QTimer::singleShot(0, qApp, &closeOrphanedChoosers);
}

QColorDialog* OutlinePicker::chooser() const {
    return chooserIn(window());
}

void OutlinePicker::pickCustom() {
    QWidget* host = window();
    if (QColorDialog* open = chooserIn(host)) {
        // Showing this picker's colour is no choice: nothing is written.
        const QSignalBlocker quiet(open);
        open->setCurrentColor(wellColor(selection_));
        open->raise();
        open->activateWindow();
        return;
    }
    // Owned by the window, so it outlives this picker but not the window.
    auto* dialog = new QColorDialog(wellColor(selection_), host);
    dialog->setObjectName(kChooserName);
    dialog->setWindowTitle(QStringLiteral("Custom outline color"));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    // With no OK or Cancel there is no final result to wait for; currentColorChanged is the sole
    // way a colour gets out.
    dialog->setOption(QColorDialog::NoButtons);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    // Connected after the constructor has set the starting colour, so opening the chooser doesn't
    // report that colour as a pick. The lambda holds the dialog and not `this`, because the picker
    // that opened it may already have been replaced.
    connect(dialog, &QColorDialog::currentColorChanged, dialog, [dialog](const QColor& picked) {
        if (!picked.isValid()) return;
        OutlinePicker* current = pickerIn(dialog->parentWidget());
        if (current && current->onPick) current->onPick(hex(picked));
    });
    dialog->show();
}

}  // namespace kivo
