/*
 * Builds the content of an editor window from its parts and opens the export sheet over it. The
 * parts get the same session and are not wired to one another here; the single connection made
 * runs from the top bar's export request to openExportSheet().
 */
#include "editor_ui/EditorView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "editor/EditorSession.h"
#include "editor_ui/EditorInspector.h"
#include "editor_ui/EditorPreview.h"
#include "editor_ui/EditorTimeline.h"
#include "editor_ui/ExportSheet.h"
#include "editor_ui/TimelineToolbar.h"
#include "editor_ui/TopBar.h"
#include "ui/Brand.h"

namespace kivo {

EditorView::EditorView(EditorSession& session, ShareAccess* share, SettingsStore& settings, const PresetStore& presets,
                       QWidget* parent)
    : QWidget(parent), session_(session), settings_(settings) {
    setMinimumSize(980, 640);
    // The brand blue tints every control of the window.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, Brand::blue());
    setPalette(tinted);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = new TopBar(session, share);
    column->addWidget(topBar_);
    preview_ = new EditorPreview(session);
    auto* previewPad = new QVBoxLayout;
    previewPad->setContentsMargins(16, 0, 16, 8);
    previewPad->addWidget(preview_);
    column->addLayout(previewPad, 1);
    toolbar_ = new TimelineToolbar(session);
    column->addWidget(toolbar_);
    timeline_ = new EditorTimeline(session);
    auto* timelinePad = new QVBoxLayout;
    timelinePad->setContentsMargins(16, 0, 16, 14);
    timelinePad->addWidget(timeline_);
    column->addLayout(timelinePad);
    // Adding the column to the installed row makes this widget the parent and owner of the parts
    // created above without one. With the divider at 1 and the inspector at 300, the column gets
    // 679 pixels at the minimum width of 980.
    row->addLayout(column, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 30);"));
    row->addWidget(divider);

    inspector_ = new EditorInspector(session, presets);
    inspector_->setFixedWidth(300);
    row->addWidget(inspector_);

    connect(topBar_, &TopBar::exportRequested, this, &EditorView::openExportSheet);
}

ExportSheet* EditorView::exportSheet() const {
    return sheet_.data();
}

void EditorView::openExportSheet() {
    // The QPointer is set while a sheet exists, so a second request leaves it alone. It turns null
    // by itself when the closed sheet is deleted.
    if (sheet_) return;
    sheet_ = new ExportSheet(session_, settings_, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

}  // namespace kivo
