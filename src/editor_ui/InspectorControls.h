#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace kivo {

// A titled group of an inspector tab: the title in small secondary text over
// its controls.
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSection(const QString& title, QWidget* parent = nullptr);
    void addContent(QWidget* content);
    QString title() const;

private:
    QLabel* title_;
    QVBoxLayout* column_;
};

// A labelled slider: title left, the formatted value right, a continuous
// slider below that calls `set` on every movement (no separate commit).
class ValueSlider : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;
    ValueSlider(const QString& title, double value, double lower, double upper, std::function<void(double)> set,
                Format format = {}, QWidget* parent = nullptr);

    // Shows a new value without calling `set`.
    void setValue(double value);
    double value() const { return value_; }
    QSlider* slider() const { return slider_; }
    QString valueText() const;

    // Whole percent, halves away from zero: 0.125 shows as 13%.
    static QString percent(double value);

private:
    double valueAt(int position) const;

    static constexpr int steps = 1000;  // slider positions over the range
    double value_;
    double lower_;
    double upper_;
    std::function<void(double)> set_;
    Format format_;
    QLabel* valueLabel_;
    QSlider* slider_;
};

// A colour stored as hex text, as a colour well edits it: text that isn't six
// hex digits reads as black; a picked colour is written as "#RRGGBB" (its
// opacity is not stored).
struct HexBinding {
    std::function<QColor()> get;
    std::function<void(const QColor&)> set;
};
HexBinding hexBinding(std::string stored, std::function<void(std::string)> set);

}  // namespace kivo
