#pragma once

#include <QWidget>

#include <map>
#include <string>

namespace kivo {

class CameraChip;
class EditorSession;

// The timeline's lane of camera layout changes: one chip per change at its
// place on the output timeline (none for a change shorter than 0.05 s of
// output, for example one inside a cut). Main thread.
class CameraLane : public QWidget {
    Q_OBJECT
public:
    static constexpr int laneHeight = 22;
    static constexpr double chipMinWidth = 8;

    CameraLane(EditorSession& session, QWidget* parent = nullptr);

    void setPps(double pps);
    const std::map<std::string, CameraChip*>& chips() const { return chips_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void relayout();

    EditorSession& session_;
    double pps_ = 1;
    std::map<std::string, CameraChip*> chips_;
};

}  // namespace kivo
