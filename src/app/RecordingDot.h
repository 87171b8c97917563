#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kivo {

// The bar's recording dot: yellow and pulsing while recording, grey and
// still while paused.
class RecordingDot : public QWidget {
public:
    explicit RecordingDot(bool paused);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool paused_;
    QVariantAnimation* pulse_ = nullptr;  // owned by the dot; none while paused
};

}  // namespace kivo
