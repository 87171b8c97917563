#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kivo {

class EditorSession;
class PresetStore;
class SegmentedControl;

// The inspector column: eight tab symbols and, under them, the chosen tab's
// controls in a scroll area. Only the shown tab's controls exist; a tab shown
// again starts afresh. Main thread.
class EditorInspector : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        int number;  // the value the segment puts into `tab`
        const char* symbol;
        const char* tooltip;
    };
    // In display order; the numbers are not (Style presets shows first).
    static const std::vector<Tab>& tabs();
    // The tooltip of the content a tab number shows; numbers outside the
    // table show the Audio tab.
    static const char* contentName(int number);

    // `presets` (borrowed) are the ones the Style presets tab shows.
    EditorInspector(EditorSession& session, const PresetStore& presets, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    void setTab(int number);
    // The current content (replaced on every tab change).
    QWidget* content() const { return content_; }
    SegmentedControl* picker() const { return picker_; }

private:
    QWidget* makeContent(int number);

    EditorSession& session_;
    const PresetStore& presets_;
    int tab_ = 0;  // the Canvas tab
    SegmentedControl* picker_;
    QScrollArea* scroll_;
    QVBoxLayout* stack_;
    QWidget* content_ = nullptr;
};

}  // namespace kivo
