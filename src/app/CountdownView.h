#pragma once

#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

#include "model/RecordingChoices.h"

namespace kivo {

class AppState;

// The big 3-2-1 over the recorded screen; the pointer passes through.
class CountdownView : public QWidget {
public:
    explicit CountdownView(AppState& state);

    // Without a compositing manager the clear parts of the window would come
    // out black: the window is then shaped to the circle and the texts, drawn
    // opaque, and dims nothing.
    void setShaped(bool on);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void paintCountdown(QPainter& p, const Phase& phase, double ring) const;
    QRectF cancelFrame() const;
    static QPainterPath numberPath(const Phase& phase, const QRectF& circle);
    // The window's shape: what the countdown paints, taken from its own
    // drawing once per number (the arc runs inside the circle's line).
    void reshape(const Phase& phase);

    bool shaped_ = false;
    std::optional<Phase> shapedFor_;
    AppState& state_;
    QVariantAnimation ring_;
    Phase shown_;
};

}  // namespace kivo
