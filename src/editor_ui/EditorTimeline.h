#pragma once

#include <QWidget>

#include <map>
#include <string>

namespace kivo {

class CameraLane;
class ClipView;
class EditorSession;
class ZoomChip;

// The whole edited output across the window's width: the ruler (press or
// drag to move the playhead), the zoom lane with click markers and zoom
// chips, the clip lane and the playhead on top. Redraws on every change of
// the session; chips and clips are kept per id so a drag survives the edits
// it makes. Main thread.
class EditorTimeline : public QWidget {
    Q_OBJECT
public:
    explicit EditorTimeline(EditorSession& session, QWidget* parent = nullptr);

    double pps() const;
    const std::map<std::string, ZoomChip*>& chips() const { return chips_; }
    const std::map<std::string, ClipView*>& clips() const { return clips_; }
    QWidget* playhead() const { return playhead_; }
    CameraLane* cameraLane() const { return cameraLane_; }  // null without a camera

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    void movePlayhead();
    void scrub(double x);

    EditorSession& session_;
    std::map<std::string, ZoomChip*> chips_;
    std::map<std::string, ClipView*> clips_;
    QWidget* playhead_;
    CameraLane* cameraLane_ = nullptr;
    bool scrubbing_ = false;
};

}  // namespace kivo
