#pragma once

#include <QWidget>

#include <string>

#include "model/CaptionLine.h"

class QPlainTextEdit;
class QPushButton;

namespace kivo {

class EditorSession;

// One transcript line: its start time (pressing it pauses and jumps there)
// and its text, which wraps as it grows. Return or leaving the field commits
// the text as the line's named edit; a row that goes away with text still
// uncommitted commits it just after. Tinted while its line is on screen.
class CaptionRow : public QWidget {
    Q_OBJECT
public:
    CaptionRow(EditorSession& session, CaptionLine line, QWidget* parent = nullptr);
    ~CaptionRow() override;

    const std::string& lineID() const { return line_.id; }
    // Shows the line as it now is in the project (undo, redo, a commit).
    void setLine(const CaptionLine& line);
    void setActive(bool active);
    bool isActive() const { return active_; }
    QPlainTextEdit* field() const { return field_; }
    QPushButton* timeButton() const { return time_; }
    // The line's start on the output timeline.
    double startTime() const;
    void commit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void fitHeight();
    void showTime();

    EditorSession& session_;
    CaptionLine line_;
    QPushButton* time_;
    QPlainTextEdit* field_;
    bool active_ = false;
};

}  // namespace kivo
