/*
 * Builds the captions tab from the session's project and sends each change back to the session as
 * a named edit. build() creates up to three sections, and the transcript and style ones exist once
 * there are caption lines. shape() sums up the state that decides which widgets are built, while
 * the handlers given to onRefresh copy project values into widgets that already exist. The row and
 * swatch lists are shared between the builders, those handlers and markActive().
 */
#include "editor_ui/CaptionsInspector.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/CaptionRow.h"
#include "editor_ui/ColorSwatch.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"
#include "platform/UserText.h"
#include "ui/ButtonStyles.h"
#include "ui/SegmentedControl.h"
#include "ui/Spinner.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace P = InspectorParts;

// The local static lives until the program ends, so the returned reference stays valid. The
// strings are stored in the project as they are and compared as text, so their spelling matters as
// well as their colour.
const std::vector<std::string>& CaptionsInspector::highlights() {
    static const std::vector<std::string> swatches{"#FACC15", "#1D4ED8", "#22C55E", "#FFFFFF"};
    return swatches;
}

CaptionsInspector::CaptionsInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    connect(&session_, &EditorSession::captionWorkChanged, this, &InspectorTab::reload);
    connect(&session_, &EditorSession::currentTimeChanged, this, &CaptionsInspector::markActive);
    // Called here because shape() and build() are virtual: during the base constructor they would
    // not yet resolve to this class.
    reload();
}

// Builds a key from the running flag, the bold flag, the work message and the line ids. Idle,
// bold, without a message and with lines a and b it gives "01||a,b,". Line texts are left out, so
// correcting a word keeps the key and the rows.
QString CaptionsInspector::shape() const {
    const EditProject& project = session_.project();
    QString key = QStringLiteral("%1%2|")
                      .arg(session_.isGeneratingCaptions() ? 1 : 0)
                      .arg(project.captions.look == CaptionStyle::Look::bold ? 1 : 0);
    // The message belongs in the key because the status label gets its text when it is built and
    // has no refresh handler.
    key += QString::fromStdString(session_.captionWork().value_or("")) + QLatin1Char('|');
    for (const CaptionLine& line : project.captionLines) key += QString::fromStdString(line.id) + QLatin1Char(',');
    return key;
}

// The session's current time is first converted to source time, which is what caption() is asked
// for. When no caption is found there, every row is set inactive.
void CaptionsInspector::markActive() {
    const EditProject& project = session_.project();
    const auto shown = project.caption(project.sourceTime(session_.currentTime()));
    for (CaptionRow* row : rows_) {
        // The index is checked against the line list before use, and the match is by id, so a row
        // is tinted for its own line even if its position differs.
        row->setActive(shown && shown->line < project.captionLines.size() &&
                       project.captionLines[shown->line].id == row->lineID());
    }
}

namespace {
// Applies a named edit to the captions' style.
void editCaptions(EditorSession& session, const char* name, const std::function<void(CaptionStyle&)>& change) {
    // `change` is captured by reference and is valid only during this call.
    session.apply(name, [&](EditProject& p) { change(p.captions); });
}
}  // namespace

void CaptionsInspector::build(QVBoxLayout* column) {
    // Each section sets just the pointers of the widgets it creates, so resetting them first
    // leaves null for whatever this build omits. The two lists are appended to and would otherwise
    // keep the previous build's entries.
    generate_ = nullptr;
    again_ = nullptr;
    status_ = nullptr;
    look_ = position_ = nullptr;
    size_ = nullptr;
    swatches_.clear();
    rows_.clear();
    column->addWidget(captionsSection());
    if (session_.project().captionLines.empty()) return;
    column->addWidget(styleSection());
    column->addWidget(transcriptSection());
}

QWidget* CaptionsInspector::captionsSection() {
    EditorSession* session = &session_;
    const EditProject& project = session_.project();
    const bool running = session_.isGeneratingCaptions();
    auto* captions = new InspectorSection(QStringLiteral("Captions"));
    // Without lines the section offers the first transcription. With lines it offers the
    // visibility toggle, and repeating the work moves to the button under the transcript.
    if (project.captionLines.empty()) {
        // The length is passed explicitly, so the text need not end in a null character.
        captions->addContent(P::note(QString::fromUtf8(UserText::captionsTranscribeNote.data(),
                                                       static_cast<int>(UserText::captionsTranscribeNote.size()))));
        auto* button = new BlueButton(running ? QStringLiteral("Transcribing…") : QStringLiteral("Generate Captions"),
                                      QStringLiteral("waveform"));
        // Disabled during a run, so a second one can't be started from this button.
        button->setEnabled(!running);
        connect(button, &QAbstractButton::clicked, this, [session] { session->generateCaptions(); });
        generate_ = button;
        captions->addContent(P::leading(button));
    } else {
        auto* show = P::toggle(QStringLiteral("Show captions in the video"), project.captions.show, [session](bool on) {
            editCaptions(*session, EditNames::captionsShow, [on](CaptionStyle& c) { c.show = on; });
        });
        onRefresh([this, show] { show->setChecked(session_.project().captions.show); });
        captions->addContent(show);
    }
    // The row depends on there being a message and the spinner on a run in progress, so a message
    // that remains after the run is shown without a spinner.
    if (const auto& work = session_.captionWork()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        if (running) {
            auto* spinner = new Spinner;
            spinner->setFixedSize(14, 14);
            line->addWidget(spinner);
        }
        status_ = P::note(QString::fromStdString(*work));
        line->addWidget(status_, 1);
        captions->addContent(row);
    }
    return captions;
}

QWidget* CaptionsInspector::styleSection() {
    EditorSession* session = &session_;
    const CaptionStyle& style = session_.project().captions;
    auto* looks = new InspectorSection(QStringLiteral("Style"));
    // The segment index is cast straight to the enum and back, so the labels must stay in the
    // order of the Look values. The last argument receives the control for the refresh handler
    // below.
    looks->addContent(P::segmented(
        QStringLiteral("Look"), {QStringLiteral("Bold"), QStringLiteral("Box"), QStringLiteral("Minimal")},
        static_cast<int>(style.look),
        [session](int i) {
            editCaptions(*session, EditNames::captionsLook,
                         [i](CaptionStyle& c) { c.look = static_cast<CaptionStyle::Look>(i); });
        },
        &look_));
    // The same rule holds here: label order must follow the Position values.
    looks->addContent(P::segmented(
        QStringLiteral("Position"), {QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")},
        static_cast<int>(style.position),
        [session](int i) {
            editCaptions(*session, EditNames::captionsPosition,
                         [i](CaptionStyle& c) { c.position = static_cast<CaptionStyle::Position>(i); });
        },
        &position_));
    // Needed for the look too, although bold is part of shape(): going from Box to Minimal leaves
    // the bold flag at 0 and the key unchanged, so the picker has to be updated here.
    onRefresh([this] {
        position_->setSelected(static_cast<int>(session_.project().captions.position));
        look_->setSelected(static_cast<int>(session_.project().captions.look));
    });
    size_ = addSlider(
        looks, QStringLiteral("Size"), 0.6, 1.8, [](const EditProject& p) { return p.captions.size; },
        [session](double v) { editCaptions(*session, EditNames::captionsSize, [v](CaptionStyle& c) { c.size = v; }); },
        &P::times);
    auto* caps = P::toggle(QStringLiteral("All capitals"), style.uppercase, [session](bool on) {
        editCaptions(*session, EditNames::captionsCaps, [on](CaptionStyle& c) { c.uppercase = on; });
    });
    onRefresh([this, caps] { caps->setChecked(session_.project().captions.uppercase); });
    looks->addContent(caps);
    // This condition must agree with the bold flag in shape(), since the row's presence depends on
    // it.
    if (style.look == CaptionStyle::Look::bold) looks->addContent(highlightRow());
    return looks;
}

QWidget* CaptionsInspector::highlightRow() {
    EditorSession* session = &session_;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Highlight"));
    title->setFont(TextStyle::callout());
    line->addWidget(title);
    line->addStretch(1);
    for (const std::string& text : highlights()) {
        auto* swatch = new ColorSwatch(text);
        // `text` is captured by copy, so the handler owns its string. The inner lambda can then
        // refer to that copy while the edit runs.
        connect(swatch, &QAbstractButton::clicked, this, [session, text] {
            editCaptions(*session, EditNames::captionsHighlight, [&text](CaptionStyle& c) { c.highlight = text; });
        });
        line->addWidget(swatch);
        swatches_.push_back(swatch);
    }
    // Reads the swatch list and the project at call time, so one function serves both the first
    // display and later refreshes. The comparison is case-sensitive: a stored "#facc15" rings no
    // swatch.
    auto ring = [this] {
        for (ColorSwatch* s : swatches_) s->setRinged(s->text() == session_.project().captions.highlight);
    };
    ring();
    onRefresh(ring);
    return row;
}

QWidget* CaptionsInspector::transcriptSection() {
    EditorSession* session = &session_;
    auto* transcript = new InspectorSection(QStringLiteral("Transcript"));
    transcript->addContent(P::note(QStringLiteral("Click a line to jump there. Edit the text to fix a word.")));
    // Rows are added in project order, which the refresh handler below relies on when it pairs
    // them by index.
    for (const CaptionLine& line : session_.project().captionLines) {
        auto* row = new CaptionRow(session_, line);
        rows_.push_back(row);
        transcript->addContent(row);
    }
    onRefresh([this] {
        const auto& lines = session_.project().captionLines;
        // Stops at the shorter list: with 3 rows and 2 lines, rows 0 and 1 are updated and the
        // third is left alone.
        for (std::size_t i = 0; i < rows_.size() && i < lines.size(); ++i) rows_[i]->setLine(lines[i]);
        // Follows the update because setLine() may have changed which line a row stands for.
        markActive();
    });
    // Tints the right row at once instead of waiting for the next time change.
    markActive();
    auto* again = new QPushButton(QStringLiteral("Transcribe Again"));
    again->setToolTip(QStringLiteral("Replaces your edits with a fresh transcript"));
    again->setEnabled(!session_.isGeneratingCaptions());
    connect(again, &QPushButton::clicked, this, [session] { session->generateCaptions(); });
    again_ = again;
    transcript->addContent(P::leading(again));
    return transcript;
}

}  // namespace kivo
