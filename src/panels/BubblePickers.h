#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "model/BubbleShape.h"
#include "render/ShapePainterPath.h"

namespace kivo {

// Eight shape buttons in the order of allBubbleShapes(). Tapping one calls
// onPick with it (also when it is already selected).
class ShapePicker : public QWidget {
    Q_OBJECT
public:
    explicit ShapePicker(BubbleShape selection, QWidget* parent = nullptr);
    std::function<void(BubbleShape)> onPick;
    static QString label(BubbleShape shape);
    BubbleShape selection() const { return selection_; }

private:
    BubbleShape selection_;
};

// "Outline", then the swatches: none, the four presets, and a colour well.
class OutlinePicker : public QWidget {
    Q_OBJECT
public:
    explicit OutlinePicker(const std::string& selection, QWidget* parent = nullptr);
    std::function<void(const std::string&)> onPick;

    // A swatch is marked when its value equals the selection ignoring case.
    static bool swatchSelected(const std::string& swatch, const std::string& selection);
    // The swatch values in screen order: "none", then the presets.
    static std::vector<std::string> swatchValues();
    // The colour the well shows: the selection's colour, else the brand yellow.
    static QColor wellColor(const std::string& selection);
    // "#RRGGBB" of a colour picked in the well, converted to sRGB first.
    static std::string hex(const QColor& color);

    // Opens the colour chooser (no alpha) and writes the picked colour.
    void pickCustom();

private:
    std::string selection_;
};

}  // namespace kivo
