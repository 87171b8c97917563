#pragma once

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
    // The segment under an x position for a control of the given width.
    static int segmentAt(double x, double width, int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::vector<Segment> segments_;
    int selected_ = -1;
};

}  // namespace kivo
