/*
 * Builds the inspector's titled groups and labelled sliders, and the adapter that lets hex text be
 * edited as a colour. A slider keeps its number in value_ and maps lower_..upper_ onto the whole
 * positions 0..steps: setValue goes from number to position, valueAt back again. Only a change of
 * the slider's position reaches the set_ callback; setValue updates the label and the position
 * silently.
 */
#include "editor_ui/InspectorControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editor_ui/TimelineGeometry.h"
#include "model/BubbleOutlineStyle.h"
#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

InspectorSection::InspectorSection(const QString& title, QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    title_ = new QLabel(title);
    title_->setFont(TextStyle::font(11, QFont::Medium));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(palette()));
    title_->setPalette(secondary);
    column_->addWidget(title_);
}

void InspectorSection::addContent(QWidget* content) {
    column_->addWidget(content);
}

QString InspectorSection::title() const {
    return title_->text();
}

QString ValueSlider::percent(double value) {
    return TimelineGeometry::percentText(value);
}

ValueSlider::ValueSlider(const QString& title, double value, double lower, double upper,
                         std::function<void(double)> set, Format format, QWidget* parent)
    : QWidget(parent),
      value_(value),
      lower_(lower),
      upper_(upper),
      set_(std::move(set)),
      format_(format ? std::move(format) : Format(&ValueSlider::percent)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(title);
    name->setFont(TextStyle::callout());
    row->addWidget(name);
    row->addStretch(1);
    valueLabel_ = new QLabel;
    valueLabel_->setFont(TextStyle::caption(true));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(palette()));
    valueLabel_->setPalette(secondary);
    row->addWidget(valueLabel_);
    column->addLayout(row);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setRange(0, steps);
    slider_->setFixedHeight(16);
    column->addWidget(slider_);
    // Needs valueLabel_ and the slider's range in place: before setRange the position would be
    // clamped to QSlider's default 0..99.
    setValue(value);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        value_ = valueAt(position);
        valueLabel_->setText(format_(value_));
        if (set_) set_(value_);
    });
}

// Over 0.5..2.5, position 250 gives 0.5 + 2.0 * 250 / 1000 = 1.0. The product is already a double,
// so dividing by the integer steps loses nothing.
double ValueSlider::valueAt(int position) const {
    return lower_ + (upper_ - lower_) * position / steps;
}

// value_ and the label take the number as given, even outside the range; only the position is
// clamped. Over 1..3, 1.5 lands on 0.25 * 1000 = 250. An empty or reversed range uses position 0,
// which avoids dividing by zero.
void ValueSlider::setValue(double value) {
    value_ = value;
    valueLabel_->setText(format_(value));
    const double span = upper_ - lower_;
    const int position =
        span > 0 ? static_cast<int>(std::lround((std::clamp(value, lower_, upper_) - lower_) / span * steps)) : 0;
    // Without this the rounded position would come back through valueAt, overwrite value_ and call
    // set_.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(position);
}

QString ValueSlider::valueText() const {
    return valueLabel_->text();
}

// get holds its own copy of the text, so it keeps returning the old colour after set; showing the
// new one takes a new binding. An empty set is fine as long as only get is called.
HexBinding hexBinding(std::string stored, std::function<void(std::string)> set) {
    HexBinding binding;
    binding.get = [stored = std::move(stored)] {
        const auto color = BubbleOutlineStyle::nsColor(stored);
        if (!color) return QColor(Qt::black);
        return QColor::fromRgbF(color->red, color->green, color->blue);
    };
    binding.set = [set = std::move(set)](const QColor& picked) {
        const QColor rgb = picked.toRgb();
        set(BubbleOutlineStyle::hex({rgb.redF(), rgb.greenF(), rgb.blueF()}));
    };
    return binding;
}

}  // namespace kivo
