#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QVariantAnimation>

namespace kivo {

// What a button of each style looks like in one situation; the widgets below
// paint exactly this, and tests read it directly.
struct ButtonLook {
    QColor foreground;
    QColor background;  // alpha 0: no fill
    double opacity = 1.0;
    double scale = 1.0;
    bool operator==(const ButtonLook&) const = default;
};

namespace BarButtonStyle {
// Icon buttons of the control bar: 30 x 30, a circle behind the symbol.
ButtonLook look(bool active, bool destructive, bool hovered, bool pressed, bool enabled, const QColor& primary);
// The look part way (0…1) from one look to another, for the hover fade.
ButtonLook blend(const ButtonLook& from, const ButtonLook& to, double t);
inline constexpr int side = 30;
inline constexpr int hoverMilliseconds = 150;
}  // namespace BarButtonStyle

namespace RecordButtonStyle {
// The large primary capsule: full width, 38 high.
ButtonLook look(bool pressed, bool enabled);
inline constexpr int height = 38;
}  // namespace RecordButtonStyle

namespace BlueButtonStyle {
// The small tinted capsule: label plus 10 left and right, 5 above and below.
ButtonLook look(bool pressed, bool enabled);
}  // namespace BlueButtonStyle

// A round icon button of the control bar.
class BarButton : public QAbstractButton {
    Q_OBJECT
public:
    BarButton(const QString& symbol, bool active, bool destructive, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool active() const { return active_; }
    bool destructive() const { return destructive_; }
    const QString& symbol() const { return symbol_; }
    bool hovering() const { return hovering_; }
    ButtonLook currentLook() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    bool active_;
    bool destructive_;
    bool hovering_ = false;
    QVariantAnimation hoverFade_;  // 0 = not hovered … 1 = hovered, ease-out
};

// Record / Stop: white semibold text on a blue capsule. Optional leading
// symbol or yellow dot, optional trailing caption at 60 %.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Leading { none, yellowDot, symbol };
    RecordButton(const QString& text, Leading leading, const QString& symbol = {}, const QString& trailing = {},
                 QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    const QString& trailing() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Leading leading_;
    QString symbol_;
    QString trailing_;
};

// Secondary actions: blue semibold 12 pt text on a tinted capsule.
class BlueButton : public QAbstractButton {
    Q_OBJECT
public:
    BlueButton(const QString& text, const QString& symbol = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
};

}  // namespace kivo
