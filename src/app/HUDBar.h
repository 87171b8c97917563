#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace kivo {

class AppState;
class HUDCapsule;
namespace HUDLayout {
struct Item;
}

// The control bar window's content: the drawing tools above the bar while
// drawing, and the bar itself. It rebuilds itself from the state whenever a
// value it shows changes (deferred, so a button may change the state from
// its own click).
class HUDBar : public QWidget {
public:
    explicit HUDBar(AppState& state);

    // Without a compositing manager the window's clear parts would come out
    // black: it is then shaped to its capsules.
    void setShaped(bool on);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void scheduleRebuild();
    void refreshElapsed();
    QWidget* button(const HUDLayout::Item& item);
    void rebuild();
    HUDCapsule* drawingToolsCapsule();
    HUDCapsule* barCapsule();
    // The union of the capsules' outlines; nothing shows between them.
    void reshape();

    bool shaped_ = false;
    std::vector<QPointer<HUDCapsule>> capsules_;  // of the current content

    AppState& state_;
    QWidget* content_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QTimer elapsedTimer_;
    QPoint dragFrom_;
    bool pending_ = false;
};

}  // namespace kivo
