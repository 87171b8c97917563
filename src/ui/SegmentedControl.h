#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

namespace kivo {

// A row of segments, at most one of them selected; picking a segment emits
// picked() even when it was already selected (every pick is stored).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString text;
        QString symbol;  // optional icon before the text
    };
    explicit SegmentedControl(std::vector<Segment> segments, QWidget* parent = nullptr);

    int selected() const { return selected_; }  // -1: none
    void setSelected(int index);
    int count() const { return static_cast<int>(segments_.size()); }
    QString text(int index) const { return segments_.at(index).text; }

    // The segment under an x position for a control of the given width
    // split into equal parts.
    static int segmentAt(double x, double width, int count);
    // The segment under an x position of this control as it is laid out
    // (parts sized to their labels when equal ones would cut a label); -1
    // outside.
    int indexAt(double x) const;

    // Whether every segment's symbol and text fit inside the segment at the
    // control's present width.
    bool labelsFit() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QFont labelFont() const;
    // Equal parts when every label fits in one; otherwise each part gets its
    // label's width and the rest is shared, so no label is cut.
    std::vector<QRectF> segmentRects() const;
    // Symbol, gap and text of one segment, in the label font.
    double labelWidth(int index) const;
    std::vector<Segment> segments_;
    int selected_ = -1;
};

}  // namespace kivo
