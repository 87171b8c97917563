#pragma once

#include <QWidget>

#include <optional>
#include <utility>

#include "editor_ui/EdgeDrag.h"
#include "model/CameraStyle.h"

namespace kivo {

class EditorSession;
struct EditProject;

// One camera layout change in the camera lane: its layout's symbol and name,
// and a handle at either end that retimes the change. The lane keeps one chip
// per change id, so a drag survives the edits it makes. Main thread.
class CameraChip : public QWidget {
    Q_OBJECT
public:
    static constexpr double handleWidth = 8;
    static constexpr double labelMinWidth = 60;  // narrower chips show no label

    CameraChip(EditorSession& session, QWidget* parent = nullptr);

    void setSegment(const CameraSegment& segment, double width, double pps);
    const CameraSegment& segment() const { return segment_; }
    double chipWidth() const { return width_; }
    bool showsLabel() const { return width_ > labelMinWidth; }

    // The recording time a handle drag leads to: the handle's time at the
    // drag's start moved by `dx` pixels of output time, kept inside the
    // output, limited to 0.3 s from the other end.
    static double dragTarget(const EditProject& project, std::pair<double, double> origin, bool start, double dx,
                             double pps);
    // Applies one step of a drag of the start or end handle (what the mouse
    // does; tests call it directly).
    void drag(bool start, double dx);
    void endDrag();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragFrom(std::pair<double, double> origin, bool start, double dx);

    EditorSession& session_;
    CameraSegment segment_;
    double width_ = 0;
    double pps_ = 1;
    EdgeDrag mouse_;
    // The change's (start, end) when a drag of drag() began; empty between drags.
    std::optional<std::pair<double, double>> origin_;
};

}  // namespace kivo
