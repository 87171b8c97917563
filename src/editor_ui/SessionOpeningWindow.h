#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace kivo {

// The window a recording's editor shows while its movie and project folder
// are read (a large event log takes seconds): the recording's name with a
// spinner, where the editor will open. It appears only when the opening
// lasts longer than a moment, and goes when this is destroyed. Main thread.
class SessionOpeningWindow {
public:
    // `frame`: the editor's remembered frame (QWidget::saveGeometry in
    // base 64), used when it still lies on a screen.
    SessionOpeningWindow(const QString& recordingName, const std::optional<std::string>& frame);
    ~SessionOpeningWindow();
    SessionOpeningWindow(const SessionOpeningWindow&) = delete;
    SessionOpeningWindow& operator=(const SessionOpeningWindow&) = delete;

    static constexpr const char* objectName = "editorOpening";

private:
    std::unique_ptr<QWidget> window_;
};

}  // namespace kivo
