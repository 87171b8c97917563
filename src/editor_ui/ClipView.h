#pragma once

#include <QWidget>

#include <optional>

#include "editor_ui/EdgeDrag.h"
#include "model/EditProject.h"

namespace kivo {

class EditorSession;

// One segment in the clip lane: its filmstrip and speed badge; a click
// selects or deselects it; while selected, trim handles drag its edges.
// Kept per segment id by the timeline like the zoom chips. Main thread.
class ClipView : public QWidget {
    Q_OBJECT
public:
    ClipView(EditorSession& session, QWidget* parent = nullptr);

    void setSegment(const EditProject::Segment& segment, double width, double pps);
    const EditProject::Segment& segment() const { return segment_; }
    bool selected() const;

    static constexpr double handleWidth = 8;
    static constexpr double handleReach = 4;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<ProjectEdits::Edge> edgeAt(double x) const;

    EditorSession& session_;
    EditProject::Segment segment_;
    double width_ = 0;
    double pps_ = 1;
    EdgeDrag drag_;
};

}  // namespace kivo
