/*
 * Lays out a title, the preset swatches and a colour well, and routes picks from both into one
 * setter. What is shown changes through setSelection(), which the owner calls with the stored
 * colour.
 */
#include "editor_ui/ColorRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "editor_ui/ColorSwatch.h"
#include "editor_ui/ColorWell.h"
#include "editor_ui/InspectorControls.h"
#include "model/BubbleOutlineStyle.h"
#include "ui/TextStyle.h"

namespace kivo {

ColorRow::ColorRow(const QString& title, const std::string& selection, std::function<void(std::string)> set,
                   QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* name = new QLabel(title);
    name->setFont(TextStyle::callout());
    row->addWidget(name);
    row->addStretch(1);
    for (const std::string& text : BubbleOutlineStyle::presets()) {
        auto* swatch = new ColorSwatch(text);
        // Each handler keeps its own copy of the setter and the colour text.
        connect(swatch, &QAbstractButton::clicked, this, [set, text] { set(text); });
        swatches_.push_back(swatch);
        row->addWidget(swatch);
    }
    // Must come after the loop, because the setter is moved away here and the swatches still copy
    // it.
    const HexBinding binding = hexBinding(selection, std::move(set));
    well_ = new ColorWell(title, binding.get(), false, binding.set);
    row->addWidget(well_);
    setSelection(selection);
}

void ColorRow::setSelection(const std::string& selection) {
    for (ColorSwatch* swatch : swatches_) swatch->setRinged(swatch->text() == selection);
    // Needs just the binding's colour, so the setter is left empty.
    well_->setColor(hexBinding(selection, {}).get());
}

}  // namespace kivo
