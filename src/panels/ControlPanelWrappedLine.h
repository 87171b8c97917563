#pragma once

#include <QLabel>

namespace kivo {

// Wrapped text whose height follows the width the layout gives it. It asks
// for no height-for-width layout: the panel's host would then make the whole
// panel taller, and scroll it, instead of letting the rows scroll above the
// pinned controls.
class ControlPanelWrappedLine : public QLabel {
public:
    ControlPanelWrappedLine(const QString& text, int expectedWidth);
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int laidOutWidth_;
};

}  // namespace kivo
