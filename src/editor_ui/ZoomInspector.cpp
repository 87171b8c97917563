/*
 * Builds the Zoom tab from the session's state: the automatic zooms, following the cursor
 * throughout, and the selected zoom. Controls write to the session through callbacks, and refresh
 * callbacks read the values back into the controls. shape() names the state that decides which
 * controls exist or are enabled, while numbers such as levels and counts are left to the refresh
 * callbacks. A new condition in build() therefore needs its place in shape() as well.
 */
#include "editor_ui/ZoomInspector.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"

namespace kivo {

namespace P = InspectorParts;

ZoomInspector::ZoomInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    connect(&session_, &EditorSession::selectionChanged, this, &InspectorTab::reload);
    // Called here and not left to the base constructor, where virtual calls wouldn't reach this
    // class's overrides yet.
    reload();
}

QString ZoomInspector::countText(int zooms, int clicks) {
    return QStringLiteral("%1 zooms from %2 clicks").arg(zooms).arg(clicks);
}

QString ZoomInspector::shape() const {
    const EditProject& project = session_.project();
    const auto selected = session_.selectedZoomValue();
    // With a log, auto-zoom on, follow-all off and zoom "a1" selected this gives "110a1"; without
    // a selection, "110". The levels are left out, so moving a slider doesn't change the shape.
    return QStringLiteral("%1%2%3%4")
        .arg(session_.log() ? 1 : 0)
        .arg(project.autoZoom ? 1 : 0)
        .arg(project.followCursorAll ? 1 : 0)
        .arg(selected ? QString::fromStdString(selected->id) : QString());
}

void ZoomInspector::build(QVBoxLayout* column) {
    // Cleared first because the path without a selected zoom returns early, and deleteButton()
    // must then give null.
    delete_ = nullptr;
    EditorSession* session = &session_;
    const EditProject& project = session_.project();
    const bool hasLog = session_.log().has_value();

    auto* autoSection = new InspectorSection(QStringLiteral("Auto-zoom"));
    if (!hasLog) {
        autoSection->addContent(P::note(QStringLiteral(
            "This recording has no click data (it was made before KIVO 3), so zooms can only be added by hand.")));
    } else {
        autoSection->addContent(P::toggle(QStringLiteral("Zoom in on clicks"), project.autoZoom,
                                          [session](bool on) { session->setAutoZoom(on); }));
        auto* count = P::note({});
        auto showCount = [this, count] {
            const auto& zooms = session_.project().zooms;
            // Zooms added by hand are left out, so five zooms of which two are manual count as 3.
            const int autos =
                static_cast<int>(std::count_if(zooms.begin(), zooms.end(), [](auto& z) { return z.isAuto; }));
            count->setText(countText(autos, session_.clickCount()));
        };
        showCount();
        // Run once above for the first text, then again on refresh, since edits can change the
        // number of automatic zooms without changing the shape.
        onRefresh(showCount);
        autoSection->addContent(count);
        auto* level = new ValueSlider(
            QStringLiteral("Zoom level"), project.autoZoomScale, 1.2, 3.5,
            [session](double v) { session->setAutoZoomScale(v); }, &P::times);
        level->setObjectName(QStringLiteral("Zoom level"));
        // Can be set once here because autoZoom is part of the shape.
        level->setEnabled(project.autoZoom);
        onRefresh([this, level] { level->setValue(session_.project().autoZoomScale); });
        autoSection->addContent(level);
    }
    column->addWidget(autoSection);

    auto* follow = new InspectorSection(QStringLiteral("Follow cursor"));
    auto* followAll = P::toggle(
        QStringLiteral("Always stay zoomed in and follow the cursor"), project.followCursorAll,
        [session](bool on) { session->apply(EditNames::followAll, [on](EditProject& p) { p.followCursorAll = on; }); });
    followAll->setEnabled(hasLog);
    follow->addContent(followAll);
    // The level exists only while the mode is on, which is why shape() includes that flag.
    if (project.followCursorAll) {
        auto* level = new ValueSlider(
            QStringLiteral("Level"), project.followCursorScale, 1.1, 3.0,
            [session](double v) {
                session->apply(EditNames::followScale, [v](EditProject& p) { p.followCursorScale = v; });
            },
            &P::times);
        level->setObjectName(QStringLiteral("Follow level"));
        onRefresh([this, level] { level->setValue(session_.project().followCursorScale); });
        follow->addContent(level);
    }
    column->addWidget(follow);

    const auto selected = session_.selectedZoomValue();
    if (!selected) {
        column->addWidget(P::note(
            QStringLiteral("Select a zoom in the timeline to adjust it, or press Z to add one at the playhead.")));
        return;
    }
    // Copied into the callbacks below, so a change goes to the zoom these controls were built for,
    // even if the selection has moved on since.
    const std::string id = selected->id;
    auto* zoom = new InspectorSection(QStringLiteral("Selected zoom"));
    auto* level = new ValueSlider(
        QStringLiteral("Level"), selected->scale, 1.1, 4.0,
        [session, id](double v) {
            session->updateZoom(id, EditNames::zoomScale, [v](EditProject::Zoom& z) { z.scale = v; });
        },
        &P::times);
    level->setObjectName(QStringLiteral("Selected level"));
    onRefresh([this, level] {
        // The selection may be gone by the time of a refresh; the slider then keeps its value.
        if (auto z = session_.selectedZoomValue()) level->setValue(z->scale);
    });
    zoom->addContent(level);
    auto* followOne = P::toggle(QStringLiteral("Follow the cursor"), selected->followCursor, [session, id](bool on) {
        session->updateZoom(id, EditNames::zoomFollow, [on](EditProject::Zoom& z) { z.followCursor = on; });
    });
    // Off without a log, like the switch for the whole video above.
    followOne->setEnabled(hasLog);
    onRefresh([this, followOne] {
        if (auto z = session_.selectedZoomValue()) followOne->setChecked(z->followCursor);
    });
    zoom->addContent(followOne);
    zoom->addContent(P::note(QStringLiteral(
        "Click the preview to choose where it points. Drag its ends in the timeline to change timing.")));
    delete_ = new QPushButton(QStringLiteral("Delete Zoom"));
    QPalette red = delete_->palette();
    red.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    delete_->setPalette(red);
    // Deletes what the session has selected at the click, unlike the controls above, which hold on
    // to the id.
    connect(delete_, &QPushButton::clicked, this, [session] { session->deleteSelection(); });
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(delete_);
    // The stretch takes the spare width, so the button keeps its own size at the left.
    row->addStretch(1);
    zoom->addContent(holder);
    column->addWidget(zoom);
}

}  // namespace kivo
