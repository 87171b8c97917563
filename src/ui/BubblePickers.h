#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "model/BubbleShape.h"
#include "render/ShapePainterPath.h"

class QColorDialog;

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
// The hosts build a new picker whenever the outline changes, so the well's
// chooser belongs to the window and not to one picker: it stays open across
// those rebuilds, hands every colour to the picker the window shows now, and
// closes once the window shows none.
class OutlinePicker : public QWidget {
    Q_OBJECT
public:
    explicit OutlinePicker(const std::string& selection, QWidget* parent = nullptr);
    ~OutlinePicker() override;
    std::function<void(const std::string&)> onPick;

    // A swatch is marked when its value equals the selection ignoring case.
    static bool swatchSelected(const std::string& swatch, const std::string& selection);
    // The swatch values in screen order: "none", then the presets.
    static std::vector<std::string> swatchValues();
    // The colour the well shows: the selection's colour, else the brand yellow.
    static QColor wellColor(const std::string& selection);
    // "#RRGGBB" of a colour picked in the well, converted to sRGB first.
    static std::string hex(const QColor& color);

    // Opens the window's colour chooser (not modal, no opacity), or brings
    // the open one forward showing this picker's colour. Every colour passed
    // there is written at once, as "#RRGGBB".
    void pickCustom();
    // The window's open chooser, if any.
    QColorDialog* chooser() const;

private:
    std::string selection_;
};

}  // namespace kivo
