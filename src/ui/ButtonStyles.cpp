/*
 * Turns button states into colours, opacity and scale in plain look functions, and paints the
 * widgets from the results. Each paintEvent asks for a fresh look, so a state change needs just a
 * repaint. BarButton also runs a hover animation, whose value sets how far its look has moved
 * between unhovered and hovered; the two capsule buttons switch at once. Size hints and paint code
 * repeat the same fonts and gaps, so a change to one belongs in the other too.
 */
#include "ui/ButtonStyles.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/Brand.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace {
// Half the height as radius makes both ends semicircles, 19 for a button 38 high. Painting and hit
// testing share this path, so clicks in the cut-off corners miss.
QPainterPath capsule(const QRectF& r) {
    QPainterPath path;
    const qreal radius = r.height() / 2;
    path.addRoundedRect(r, radius, radius);
    return path;
}
}  // namespace

ButtonLook BarButtonStyle::look(bool active, bool destructive, bool hovered, bool pressed, bool enabled,
                                const QColor& primary) {
    ButtonLook l;
    // The order decides: an active button stays blue even when destructive and hovered, and a
    // destructive one turns red only under the pointer.
    if (active)
        l.foreground = Brand::blue();
    else if (destructive && hovered)
        l.foreground = Brand::systemRed();
    else
        l.foreground = primary;
    double fill = 0;
    // Pressed wins over hovered and active, so a pressed active button gets 0.16. With none of
    // them the fill stays 0 and paintEvent draws no circle.
    if (pressed)
        fill = 0.16;
    else if (hovered || active)
        fill = 0.08;
    l.background = Brand::withAlpha(primary, fill);
    l.opacity = enabled ? 1.0 : 0.4;
    return l;
}

// Mixes the four channels of both colours linearly, alpha included: a fill going from 0 to 0.08 is
// 0.04 at t = 0.5. Opacity and scale come straight from `to`; in the hover fade both ends agree on
// them, since hovering changes colours alone.
ButtonLook BarButtonStyle::blend(const ButtonLook& from, const ButtonLook& to, double t) {
    auto mix = [t](const QColor& a, const QColor& b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
    };
    ButtonLook l = to;
    l.foreground = mix(from.foreground, to.foreground);
    l.background = mix(from.background, to.background);
    return l;
}

ButtonLook RecordButtonStyle::look(bool pressed, bool enabled) {
    ButtonLook l;
    l.foreground = Qt::white;
    l.background = Brand::withAlpha(Brand::blue(), pressed ? 0.85 : 1.0);
    l.opacity = enabled ? 1.0 : 0.45;
    l.scale = pressed ? 0.98 : 1.0;
    return l;
}

ButtonLook BlueButtonStyle::look(bool pressed, bool enabled) {
    ButtonLook l;
    l.foreground = Brand::blue();
    l.background = Brand::withAlpha(Brand::blue(), pressed ? 0.18 : 0.10);
    l.opacity = enabled ? 1.0 : 0.45;
    return l;
}

// --- BarButton -------------------------------------------------------------

BarButton::BarButton(const QString& symbol, bool active, bool destructive, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), active_(active), destructive_(destructive) {
    setFixedSize(BarButtonStyle::side, BarButtonStyle::side);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    hoverFade_.setDuration(BarButtonStyle::hoverMilliseconds);
    hoverFade_.setEasingCurve(QEasingCurve::OutCubic);
    hoverFade_.setStartValue(0.0);
    hoverFade_.setEndValue(1.0);
    connect(&hoverFade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize BarButton::sizeHint() const {
    return {BarButtonStyle::side, BarButtonStyle::side};
}

// The two looks differ only in hovering, so presses and disabling show at once even during a fade.
// The animation value always means "how hovered", while blend wants progress towards the target,
// hence 1 - v on the way out. Leaving at v = 0.25 gives t = 0.75, and an inactive button's fill is
// down from 0.08 to 0.02.
ButtonLook BarButton::currentLook() const {
    const QColor primary = Brand::primary(palette());
    const ButtonLook target = BarButtonStyle::look(active_, destructive_, hovering_, isDown(), isEnabled(), primary);
    if (hoverFade_.state() != QAbstractAnimation::Running) return target;
    const ButtonLook from = BarButtonStyle::look(active_, destructive_, !hovering_, isDown(), isEnabled(), primary);
    const double v = hoverFade_.currentValue().toDouble();
    return BarButtonStyle::blend(from, target, hovering_ ? v : 1.0 - v);
}

void BarButton::enterEvent(QEnterEvent* e) {
    hovering_ = true;
    // start() leaves a running animation alone, so a quick return of the pointer merely flips the
    // direction and the fade turns round from its present value. From a stop it begins at 0 here
    // and at 1 in leaveEvent.
    hoverFade_.setDirection(QAbstractAnimation::Forward);
    hoverFade_.start();
    update();
    QAbstractButton::enterEvent(e);
}

void BarButton::leaveEvent(QEvent* e) {
    hovering_ = false;
    hoverFade_.setDirection(QAbstractAnimation::Backward);
    hoverFade_.start();
    update();
    QAbstractButton::leaveEvent(e);
}

// Accepts the inscribed circle only: with side 30 the limit is 15 squared, 225, and a corner at
// (0, 0) gives 450.
bool BarButton::hitButton(const QPoint& pos) const {
    const QPointF c = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - c;
    return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
}

void BarButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.opacity);
    if (l.background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.background);
        p.drawEllipse(QRectF(rect()));
    }
    if (!symbol_.isEmpty()) {
        const int s = 15;
        p.drawPixmap((width() - s) / 2, (height() - s) / 2, Icons::symbol(symbol_, s, l.foreground));
    } else {
        p.setPen(l.foreground);
        p.setFont(TextStyle::font(13, QFont::Medium));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
}

// --- RecordButton ----------------------------------------------------------

RecordButton::RecordButton(const QString& text, Leading leading, const QString& symbol, const QString& trailing,
                           QWidget* parent)
    : QAbstractButton(parent), leading_(leading), symbol_(symbol), trailing_(trailing) {
    setText(text);
    setFixedHeight(RecordButtonStyle::height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RecordButton::minimumSizeHint() const {
    return {80, RecordButtonStyle::height};
}

QSize RecordButton::sizeHint() const {
    QFontMetrics fm(TextStyle::font(14, QFont::DemiBold));
    int w = fm.horizontalAdvance(text()) + 40;
    // 24 covers the wider leading item, a 14 symbol plus its gap of 8; the dot needs only 16.
    if (leading_ != Leading::none) w += 24;
    if (!trailing_.isEmpty()) w += QFontMetrics(TextStyle::font(11, QFont::Normal)).horizontalAdvance(trailing_) + 8;
    return {w, RecordButtonStyle::height};
}

bool RecordButton::hitButton(const QPoint& pos) const {
    return capsule(QRectF(rect())).contains(pos);
}

void RecordButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = RecordButtonStyle::look(isDown(), isEnabled());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.opacity);
    const QPointF c = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the pressed button shrink evenly from all
    // sides instead of towards its top left corner.
    p.translate(c);
    p.scale(l.scale, l.scale);
    p.translate(-c);
    p.setPen(Qt::NoPen);
    p.setBrush(l.background);
    p.drawPath(capsule(QRectF(rect())));

    // Content row, 8 apart, centred.
    const QFont titleFont = TextStyle::font(14, QFont::DemiBold);
    const QFont captionFont = TextStyle::font(11, QFont::Normal);
    const int titleW = QFontMetrics(titleFont).horizontalAdvance(text());
    const int trailW = trailing_.isEmpty() ? 0 : QFontMetrics(captionFont).horizontalAdvance(trailing_);
    const int leadW = leading_ == Leading::yellowDot ? 8 : leading_ == Leading::symbol ? 14 : 0;
    // Gaps count only for parts that are present. With a dot, a title 60 wide and a caption 30
    // wide the total is 60 + 16 + 38 = 114; in a width of 200 the row starts at 43, the title at
    // 59 and the caption at 127.
    int total = titleW + (leadW ? leadW + 8 : 0) + (trailW ? trailW + 8 : 0);
    qreal x = (width() - total) / 2.0;
    const qreal mid = height() / 2.0;
    if (leading_ == Leading::yellowDot) {
        p.setBrush(Brand::yellow());
        p.drawEllipse(QRectF(x, mid - 4, 8, 8));
        x += 16;
    } else if (leading_ == Leading::symbol) {
        p.drawPixmap(QPointF(x, mid - 7), Icons::symbol(symbol_, 14, l.foreground));
        x += 22;
    }
    p.setPen(l.foreground);
    p.setFont(titleFont);
    // The extra pixel leaves room for rounding in the whole-number text width.
    p.drawText(QRectF(x, 0, titleW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += titleW + 8;
    if (trailW) {
        // setOpacity replaces the earlier value, so the button's own opacity must be multiplied in
        // again: a disabled caption gets 0.45 * 0.6 = 0.27.
        p.setOpacity(l.opacity * 0.6);
        p.setFont(captionFont);
        p.drawText(QRectF(x, 0, trailW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, trailing_);
    }
}

// --- BlueButton ------------------------------------------------------------

BlueButton::BlueButton(const QString& text, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(text);
}

void BlueButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

QSize BlueButton::sizeHint() const {
    QFontMetrics fm(TextStyle::font(12, QFont::DemiBold));
    // 20 is the side padding and 18 the symbol's 12 plus a gap of 6. paintEvent centres the same
    // sum: text 50 wide with a symbol asks for 88, which puts the symbol at 10 and the text at 28.
    int w = fm.horizontalAdvance(text()) + 20 + (symbol_.isEmpty() ? 0 : 18);
    return {w, fm.height() + 10};
}

bool BlueButton::hitButton(const QPoint& pos) const {
    return capsule(QRectF(rect())).contains(pos);
}

void BlueButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = BlueButtonStyle::look(isDown(), isEnabled());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(l.background);
    p.drawPath(capsule(QRectF(rect())));
    const QFont f = TextStyle::font(12, QFont::DemiBold);
    const int textW = QFontMetrics(f).horizontalAdvance(text());
    const int total = textW + (symbol_.isEmpty() ? 0 : 18);
    qreal x = (width() - total) / 2.0;
    if (!symbol_.isEmpty()) {
        p.drawPixmap(QPointF(x, height() / 2.0 - 6), Icons::symbol(symbol_, 12, l.foreground));
        x += 18;
    }
    p.setPen(l.foreground);
    p.setFont(f);
    p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace kivo
