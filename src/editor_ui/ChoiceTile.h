#pragma once

#include <QAbstractButton>

#include <functional>

namespace kivo {

// A tile of a choice grid: a small drawing over a label on a rounded
// background, tinted in the brand blue when selected.
class ChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    // Draws the tile's picture centred in `box` in the given colour.
    using Glyph = std::function<void(QPainter&, const QRectF& box, const QColor& ink)>;
    ChoiceTile(const QString& label, Glyph glyph, int glyphHeight, int labelPixels, int minimumHeight,
               QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Glyph glyph_;
    int glyphHeight_;
    int labelPixels_;
    int minimumHeight_;
    bool selected_ = false;
};

}  // namespace kivo
