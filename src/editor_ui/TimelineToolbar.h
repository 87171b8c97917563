#pragma once

#include <QWidget>

class QLabel;
class QShortcut;

namespace kivo {

class BarButton;
class EditorSession;
class MenuButton;

// The row of editing commands over the timeline: play, the time readout,
// split, delete, speed, add zoom, undo and redo, each with its key. Every
// command is a session operation; the row keeps no state. Main thread.
class TimelineToolbar : public QWidget {
    Q_OBJECT
public:
    explicit TimelineToolbar(EditorSession& session, QWidget* parent = nullptr);

    // Play and pause are two buttons; the one for the current state shows.
    BarButton* playButton() const { return play_; }
    BarButton* pauseButton() const { return pause_; }
    BarButton* splitButton() const { return split_; }
    BarButton* deleteButton() const { return delete_; }
    BarButton* zoomButton() const { return zoom_; }
    BarButton* undoButton() const { return undo_; }
    BarButton* redoButton() const { return redo_; }
    MenuButton* speedMenu() const { return speed_; }
    QLabel* timeReadout() const { return time_; }

private:
    BarButton* addButton(const QString& symbol, bool destructive, const QString& tooltip,
                         const QList<QKeySequence>& keys);
    void refreshTime();
    void refreshState();

    EditorSession& session_;
    BarButton* play_;
    BarButton* pause_;
    QLabel* time_;
    BarButton* split_;
    BarButton* delete_;
    MenuButton* speed_;
    BarButton* zoom_;
    BarButton* undo_;
    BarButton* redo_;
};

}  // namespace kivo
