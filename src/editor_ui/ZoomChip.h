#pragma once

#include <QWidget>

#include <optional>

#include "editor_ui/EdgeDrag.h"
#include "model/EditProject.h"

namespace kivo {

class EditorSession;

// One zoom in the zoom lane: a click selects it and moves the playhead just
// inside it; while selected, its edge handles drag its start and end. The
// timeline keeps one chip per zoom id and refreshes it after each edit, so a
// drag survives the edits it makes. Main thread.
class ZoomChip : public QWidget {
    Q_OBJECT
public:
    ZoomChip(EditorSession& session, QWidget* parent = nullptr);

    // The zoom as the timeline last drew it, its width from the output span and
    // the timeline's scale.
    void setZoom(const EditProject::Zoom& zoom, double width, double pps);
    const EditProject::Zoom& zoom() const { return zoom_; }
    bool selected() const;

    static constexpr double handleReach = 6;  // beyond the handle, each side

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<ProjectEdits::Edge> edgeAt(double x) const;

    EditorSession& session_;
    EditProject::Zoom zoom_;
    double width_ = 0;
    double pps_ = 1;
    EdgeDrag drag_;
};

}  // namespace kivo
