#pragma once

#include "take/TakeHost.h"

namespace kivo {

class AppState;

// The take's host over the application state and its on-screen tools: the
// control bar, the drawing overlay, the area border, the area selector and
// the camera bubble. Owned by the AppState; main thread only.
class AppTakeHost : public TakeState, public TakeSources, public TakeScreen {
public:
    explicit AppTakeHost(AppState& state) : state_(state) {}

    // The three faces, for the take.
    TakeHost faces() { return TakeHost::of(*this); }

    // TakeState
    Choices choices() const override;
    const Phase& phase() const override;
    void setPhase(Phase phase) override;
    void setLastError(std::optional<std::string> error) override;
    void setElapsedBase(std::optional<double> segmentStart, double recordedBefore) override;
    double elapsed(double wallSeconds) const override;
    double recordedBefore() const override;
    bool isDrawing() const override;
    void setDrawing(bool on) override;

    // TakeSources
    QCoro::Task<std::optional<AreaSelection>> selectArea() override;
    QCoro::Task<bool> showCamera() override;
    CameraBubble* cameraBubble() override;
    PlanChoice planChoice() override;

    // TakeScreen
    QScreen* targetScreen() override;
    void showCountdown(QScreen* screen) override;
    void hideCountdown() override;
    void showOverlay(QScreen* screen) override;
    void hideOverlay() override;
    void hideTakeTools() override;
    void toast(const QString& text) override;

private:
    AppState& state_;
};

}  // namespace kivo
