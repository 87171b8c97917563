#pragma once

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QSlider;

namespace kivo {

class SettingsStore;

// The presenter's notes: text and font size kept in the settings
// ("speakerNotes", "speakerNotesFontSize") and written on every change.
class NotesView : public QWidget {
    Q_OBJECT
public:
    explicit NotesView(SettingsStore& settings, QWidget* parent = nullptr);
    void reload();  // reads both settings again
    QPlainTextEdit* editor() const { return editor_; }
    QSlider* slider() const { return slider_; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double points);  // clamped to 12...40, stored

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyFontSize();
    SettingsStore& settings_;
    QPlainTextEdit* editor_;
    QSlider* slider_;
    double fontSize_ = 18;
};

// The floating notes window, seen only by the presenter: it is kept out of
// every recording by its window ID.
class SpeakerNotes {
public:
    explicit SpeakerNotes(SettingsStore& settings);
    ~SpeakerNotes();

    void show();
    void toggle();
    bool isVisible() const;
    QWidget* panel() const { return panel_.get(); }
    std::optional<uint32_t> windowID() const;

    // Run after each show, each hide by toggle and each close by the user.
    std::function<void()> onVisibilityChange;

    static inline const char* title = "Speaker Notes \u2014 only you can see this";
    // Content rectangle (global, top-left origin) of the first window on a
    // screen with the given available geometry: 340 x 420, 40 inside the
    // right edge and 40 below the top.
    static QRect initialFrame(const QRect& available);

private:
    SettingsStore& settings_;
    std::unique_ptr<QWidget> panel_;  // made on the first show, kept after closing
};

}  // namespace kivo
