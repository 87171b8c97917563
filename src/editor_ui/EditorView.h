#pragma once

#include <QPointer>
#include <QWidget>

namespace kivo {

class EditorInspector;
class EditorPreview;
class EditorSession;
class EditorTimeline;
class ExportSheet;
class PresetStore;
class SettingsStore;
class ShareAccess;
class TimelineToolbar;
class TopBar;

// The content of an editor window: top bar, preview, toolbar and timeline in
// a column, the inspector at the right; presents the export sheet. Every
// part reads and edits only through the one session. Main thread.
class EditorView : public QWidget {
    Q_OBJECT
public:
    // `settings` remembers the export choices; `presets` are the style
    // presets the inspector offers. Both are borrowed.
    EditorView(EditorSession& session, ShareAccess* share, SettingsStore& settings, const PresetStore& presets,
               QWidget* parent = nullptr);

    TopBar* topBar() const { return topBar_; }
    EditorPreview* preview() const { return preview_; }
    TimelineToolbar* toolbar() const { return toolbar_; }
    EditorTimeline* timeline() const { return timeline_; }
    EditorInspector* inspector() const { return inspector_; }
    // The export sheet while it is shown.
    ExportSheet* exportSheet() const;
    bool showExport() const { return !sheet_.isNull(); }
    void openExportSheet();

private:
    EditorSession& session_;
    SettingsStore& settings_;
    TopBar* topBar_;
    EditorPreview* preview_;
    TimelineToolbar* toolbar_;
    EditorTimeline* timeline_;
    EditorInspector* inspector_;
    QPointer<ExportSheet> sheet_;
};

}  // namespace kivo
