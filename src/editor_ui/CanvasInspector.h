#pragma once

#include <QString>

#include <vector>

#include "editor_ui/InspectorTab.h"
#include "model/CanvasStyle.h"

namespace kivo {

class ChoiceTile;
class ValueSlider;

// The Canvas tab: the output's aspect as six tiles, then the padding, the
// corner rounding and the shadow of the recorded picture.
class CanvasInspector : public InspectorTab {
    Q_OBJECT
public:
    struct AspectTile {
        CanvasStyle::Aspect aspect;
        const char* label;
        const char* tooltip;
    };
    static const std::vector<AspectTile>& aspectTiles();
    // Width ÷ height of a tile's glyph; `original` uses the source's shape.
    static double glyphRatio(CanvasStyle::Aspect aspect, double sourceWidth, double sourceHeight);
    // The glyph's size in pixels: at most 34 wide, 22 high unless that cap
    // flattens it.
    static QSizeF glyphSize(double ratio);
    // "Corners": the value times 1000, rounded, no unit.
    static QString cornersText(double value);

    explicit CanvasInspector(EditorSession& session, QWidget* parent = nullptr);

    const std::vector<ChoiceTile*>& tiles() const { return tiles_; }

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override { return {}; }

private:
    std::vector<ChoiceTile*> tiles_;
};

}  // namespace kivo
