#pragma once

#include <QWidget>

class QPushButton;

namespace kivo {

// The trim bar under the library's player: the whole movie as a track with
// two handles around the kept range, the playhead, and Trim and Cancel.
// Seconds throughout. Main thread.
class TrimBar : public QWidget {
    Q_OBJECT
public:
    struct Range {
        double start = 0;
        double end = 0;
        bool operator==(const Range&) const = default;
    };
    // The shortest range the handles allow.
    static constexpr double minimumLength = 0.1;
    static constexpr int handleWidth = 12;

    // A handle moved to `to`: kept inside the movie and at least the minimum
    // length from the other handle (a movie shorter than that keeps all of
    // itself). The other handle never moves.
    static Range moveStart(Range range, double to, double duration);
    static Range moveEnd(Range range, double to, double duration);
    // Between a time and a position on a track of `trackWidth` pixels.
    static double timeAt(double x, int trackWidth, double duration);
    static double xAt(double seconds, int trackWidth, double duration);

    explicit TrimBar(QWidget* parent = nullptr);

    // Starts over on the whole movie.
    void reset(double duration);
    Range range() const { return range_; }
    void setRange(Range range);  // clamped as by the handles
    double duration() const { return duration_; }
    void setPlayhead(double seconds);

signals:
    // A handle moved; `start` tells which one.
    void rangeChanged(TrimBar::Range range, bool start);
    void confirmed(TrimBar::Range range);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect trackRect() const;
    enum class Drag { none, start, end };

    double duration_ = 0;
    Range range_;
    double playhead_ = 0;
    Drag drag_ = Drag::none;
    QPushButton* trim_;
    QPushButton* cancel_;
};

}  // namespace kivo
