#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "editor_ui/InspectorTab.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kivo {

class InspectorSection;
class ValueSlider;
struct EditProject;
struct EventLog;

// The Audio tab: the recorded tracks' volumes, the voice clean-up with its
// progress, and the backing music.
class AudioInspector : public InspectorTab {
    Q_OBJECT
public:
    explicit AudioInspector(EditorSession& session, QWidget* parent = nullptr);

    // Shown when clean-up is on but the recording has several tracks and
    // none of them is the microphone.
    static bool missingMicWarning(const EditProject& project, const EventLog* log);

    // Asks for an audio file without waiting; the picked file goes to the
    // callback, which is never called when the user cancels. A file dialog
    // unless replaced (tests do).
    std::function<void(QWidget* owner, std::function<void(const std::filesystem::path&)> chosen)> chooseFile;
    void chooseMusic();

    QPushButton* button(const QString& textOrTip) const;
    // The clean-up's status text and progress (hidden while there is none).
    QLabel* status() const { return status_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* warningLabel() const { return warning_; }
    QStringList notes() const;

protected:
    void build(QVBoxLayout* column) override;
    QString shape() const override;

private:
    // One builder per section, top to bottom.
    QWidget* volumeSection();
    QWidget* voiceSection();
    QWidget* workBlock();
    QWidget* musicSection();
    QWidget* musicHead();
    void addMusicControls(InspectorSection* section);

    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* warning_ = nullptr;
};

}  // namespace kivo
