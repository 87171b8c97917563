/*
 * Builds the cursor tab: the pointer's look where it can be restyled, then the click effects,
 * which are offered for every recording. Controls write through one edit helper that applies a
 * named change to the project's cursor style. Conditions that add, remove or disable controls are
 * repeated in shape(), and values that can change without that are copied back by onRefresh
 * handlers.
 */
#include "editor_ui/CursorInspector.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/ColorRow.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"
#include "ui/SegmentedControl.h"

namespace kivo {

namespace P = InspectorParts;

CursorInspector::CursorInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    // Runs here and not in the base constructor, where the virtual shape() and build() would not
    // yet be this class's own.
    reload();
}

QString CursorInspector::clicksText(int count) {
    if (count == 1) return QStringLiteral("1 click in this recording");
    return QString::number(count) + QStringLiteral(" clicks in this recording");
}

// One digit per condition that build() branches on. A separate cursor that is shown, never hidden
// when idle and has a ring effect gives "1101". Ring and Dot share the last digit, as both need
// the colour row.
QString CursorInspector::shape() const {
    const CursorStyle& cursor = session_.project().cursor;
    return QStringLiteral("%1%2%3%4")
        .arg(session_.log() && !session_.log()->cursorInVideo ? 1 : 0)
        .arg(cursor.show ? 1 : 0)
        .arg(cursor.hideWhenIdle ? 1 : 0)
        .arg(cursor.clickEffect == CursorStyle::ClickEffect::none ? 0 : 1);
}

void CursorInspector::build(QVBoxLayout* column) {
    // The colour row is built only with an effect chosen, so its pointer must not keep the
    // previous build's value.
    effect_ = nullptr;
    color_ = nullptr;
    EditorSession* session = &session_;
    const CursorStyle& cursor = session_.project().cursor;
    // The controls copy this helper because they outlive build(). It holds just the session
    // pointer, so the copies stay usable after the locals are gone.
    auto edit = [session](const char* name, std::function<void(CursorStyle&)> change) {
        session->apply(name, [&](EditProject& p) { change(p.cursor); });
    };

    // A missing event log is treated like a cursor that is part of the video. This test must stay
    // the opposite of the first digit in shape().
    if (!session_.log() || session_.log()->cursorInVideo) {
        column->addWidget(
            P::note(QStringLiteral("The cursor is part of this recording's video (it was made before "
                                   "KIVO 3), so it can't be restyled here. Click effects still work.")));
    } else {
        auto* section = new InspectorSection(QStringLiteral("Cursor"));
        section->addContent(P::toggle(QStringLiteral("Show the cursor"), cursor.show, [edit](bool on) {
            edit(EditNames::cursorShow, [on](CursorStyle& c) { c.show = on; });
        }));
        struct Row {
            const char* title;
            // A pointer to the member lets one helper read and write different settings.
            double CursorStyle::*field;
            double lower, upper;
            const char* name;
            ValueSlider::Format format;
        };
        // Captures the locals by reference and is therefore for use within build() only.
        auto addSlider = [&](const Row& row) {
            // Copied out of `row`, which is a temporary at each call, since the handlers run long
            // after it is gone.
            const auto field = row.field;
            const char* name = row.name;
            auto* slider = new ValueSlider(
                QString::fromUtf8(row.title), cursor.*field, row.lower, row.upper,
                [edit, field, name](double v) { edit(name, [field, v](CursorStyle& c) { c.*field = v; }); },
                row.format);
            slider->setObjectName(QString::fromUtf8(row.title));
            // A hidden cursor leaves the sliders visible but disabled. That flag is part of
            // shape().
            slider->setEnabled(cursor.show);
            onRefresh([this, slider, field] { slider->setValue(session_.project().cursor.*field); });
            section->addContent(slider);
        };
        addSlider({"Size", &CursorStyle::size, 0.6, 3.0, EditNames::cursorSize, &P::times});
        addSlider({"Smooth movement", &CursorStyle::smoothing, 0, 1, EditNames::cursorSmoothing, {}});
        addSlider({"Motion blur", &CursorStyle::motionBlur, 0, 1, EditNames::cursorBlur, {}});
        auto* idle = P::toggle(QStringLiteral("Hide when it stops moving"), cursor.hideWhenIdle, [edit](bool on) {
            edit(EditNames::cursorIdle, [on](CursorStyle& c) { c.hideWhenIdle = on; });
        });
        idle->setEnabled(cursor.show);
        section->addContent(idle);
        // The delay matters only with idle hiding on, so its slider appears with the toggle, whose
        // state is also in shape().
        if (cursor.hideWhenIdle) {
            addSlider({"After", &CursorStyle::idleSeconds, 0.5, 6.0, EditNames::cursorIdleSeconds, &P::seconds});
        }
        column->addWidget(section);
    }

    auto* clicks = new InspectorSection(QStringLiteral("Clicks"));
    // The index is cast to and from the enum, so the labels must keep the order of the ClickEffect
    // values.
    clicks->addContent(P::segmented(
        QStringLiteral("Effect"), {QStringLiteral("None"), QStringLiteral("Ring"), QStringLiteral("Dot")},
        static_cast<int>(cursor.clickEffect),
        [edit](int index) {
            edit(EditNames::clickEffect,
                 [index](CursorStyle& c) { c.clickEffect = static_cast<CursorStyle::ClickEffect>(index); });
        },
        &effect_));
    // Switching between Ring and Dot leaves shape() unchanged, so the picker is brought up to date
    // here.
    onRefresh([this] { effect_->setSelected(static_cast<int>(session_.project().cursor.clickEffect)); });
    if (cursor.clickEffect != CursorStyle::ClickEffect::none) {
        color_ = new ColorRow(QStringLiteral("Color"), cursor.clickColor, [edit](std::string hex) {
            edit(EditNames::clickColor, [&hex](CursorStyle& c) { c.clickColor = hex; });
        });
        // The colour is not part of shape() either, so a change such as an undo reaches the row
        // this way. The handler is added only where the row exists.
        onRefresh([this] { color_->setSelection(session_.project().cursor.clickColor); });
        clicks->addContent(color_);
    }
    clicks->addContent(P::note(clicksText(session_.clickCount())));
    column->addWidget(clicks);
}

}  // namespace kivo
