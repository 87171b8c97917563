#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "doubles/FakeDiskSpace.h"
#include "take/TakeHost.h"
#include "take/TakePrompts.h"

namespace kivo::test {

// Answers the take's questions as the test says and records what was asked.
class FakePrompts : public TakePrompts {
public:
    bool recordAnyway = true;
    bool discard = true;
    std::vector<int64_t> diskQuestions;
    int discardQuestions = 0;
    std::vector<std::string> failures;

    QCoro::Task<bool> confirmDiskSpace(int64_t freeBytes) override {
        diskQuestions.push_back(freeBytes);
        co_return recordAnyway;
    }
    QCoro::Task<bool> confirmDiscard() override {
        ++discardQuestions;
        co_return discard;
    }
    void showFailure(const std::string& sentence) override { failures.push_back(sentence); }
};

// The application around a take without any window: choices and phase as
// values, and a log of what the take asked the screen to show or hide.
class FakeTakeHost : public TakeState, public TakeSources, public TakeScreen {
public:
    Choices chosen;
    Phase current = Phase::idle();
    std::vector<Phase> phases;  // every phase set, in order
    std::optional<std::string> lastError;
    std::vector<std::string> calls;
    bool cameraOpens = true;
    std::optional<AreaSelection> areaAnswer;  // nothing: the selection is cancelled
    bool drawing = false;
    bool countdownUp = false;  // the control bar with its countdown
    bool overlayUp = false;

    Choices choices() const override { return chosen; }
    const Phase& phase() const override { return current; }
    void setPhase(Phase phase) override {
        current = phase;
        phases.push_back(phase);
    }
    void setLastError(std::optional<std::string> error) override { lastError = std::move(error); }
    void setElapsedBase(std::optional<double>, double before) override { recorded = before; }
    double elapsed(double) const override { return recorded; }
    double recordedBefore() const override { return recorded; }
    bool isDrawing() const override { return drawing; }
    void setDrawing(bool on) override { drawing = on; }

    QCoro::Task<std::optional<AreaSelection>> selectArea() override {
        calls.push_back("selectArea");
        if (areaAnswer) chosen.area = areaAnswer;
        co_return areaAnswer;
    }
    QCoro::Task<bool> showCamera() override {
        calls.push_back("showCamera");
        co_return cameraOpens;
    }
    CameraBubble* cameraBubble() override { return nullptr; }
    PlanChoice planChoice() override { return {}; }
    QScreen* targetScreen() override { return nullptr; }
    void showCountdown(QScreen*) override { countdownUp = true; }
    void hideCountdown() override { calls.push_back("hideCountdown"); }
    void showOverlay(QScreen*) override { overlayUp = true; }
    void hideOverlay() override { overlayUp = false; }
    void hideTakeTools() override { countdownUp = false; }
    void toast(const QString& text) override { toasts.push_back(text.toStdString()); }
    std::vector<std::string> toasts;

private:
    double recorded = 0;
};

}  // namespace kivo::test
