/*
 * Lays out the controls for a recording's track volumes, voice clean-up and backing music, and
 * turns each change into a named edit on the session. Which controls exist depends on the project
 * and the event log at build time, and shape() sums up the project values that decide it. Values
 * that can change without altering that layout are copied back into the widgets by refresh
 * callbacks. The clean-up's status comes from the session's own signal instead of from an edit.
 * Callbacks hold the session and look the project up again when they run, since the music may be
 * gone by then.
 */
#include "editor_ui/AudioInspector.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/EditNames.h"
#include "editor/EditorSession.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/InspectorParts.h"
#include "ui/Brand.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"

namespace kivo {

namespace P = InspectorParts;

namespace {
bool has(const std::vector<std::string>& tracks, const char* name) {
    return std::find(tracks.begin(), tracks.end(), name) != tracks.end();
}
}  // namespace

AudioInspector::AudioInspector(EditorSession& session, QWidget* parent) : InspectorTab(session, parent) {
    chooseFile = [](QWidget* owner, std::function<void(const std::filesystem::path&)> chosen) {
        InspectorParts::chooseFile(
            owner, QStringLiteral("Choose a song for the backing track (use music you have the rights to)."),
            QStringLiteral("Audio (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.oga *.opus *.aif *.aiff *.caf *.wma)"),
            std::move(chosen));
    };
    // The job's text and progress change without any edit to the project, so this signal has to
    // bring them to the status block.
    connect(&session_, &EditorSession::audioWorkChanged, this, &InspectorTab::reload);
    // The first build has to start from this constructor: while the base class is being
    // constructed, virtual calls don't reach this class's build() and shape().
    reload();
}

bool AudioInspector::missingMicWarning(const EditProject& project, const EventLog* log) {
    // With no log the tracks are unknown, so there is nothing to warn about.
    if (!(project.voice.enhance || project.voice.isolate) || !log) return false;
    // A single track may be a mix that holds the voice, so it never warns. Tracks of just "system"
    // give false, while "system" plus another track that isn't "mic" gives true.
    return !has(log->audioTracks, "mic") && log->audioTracks.size() > 1;
}

void AudioInspector::chooseMusic() {
    // Calling an empty std::function would throw, so an unset chooser makes this a no-op.
    if (!chooseFile) return;
    // The answer may come after the tab is destroyed. The QPointer turns null then, where a
    // captured `this` would dangle.
    QPointer<AudioInspector> self(this);
    chooseFile(this, [self](const std::filesystem::path& file) {
        if (!self || file.empty()) return;
        // Copied into the project folder on a worker; the session applies "music".
        self->session_.chooseMusic(file);
    });
}

QPushButton* AudioInspector::button(const QString& textOrTip) const {
    for (auto* b : findChildren<QPushButton*>()) {
        // The tooltip is compared as well because the trash button has only an icon; it is found
        // as "Remove music". The first match wins.
        if (b->text() == textOrTip || b->toolTip() == textOrTip) return b;
    }
    return nullptr;
}

QStringList AudioInspector::notes() const {
    QStringList texts;
    for (auto* label : findChildren<QLabel*>()) {
        // Word wrap is the only test, so a wrapped label counts whoever made it, and a hidden one
        // is listed too.
        if (label->wordWrap()) texts << label->text();
    }
    return texts;
}

// One digit for each thing that adds or removes controls, then the song's file. Isolating with a
// microphone track present and ducked music in "song.mp3" gives "1011|song.mp3"; with everything
// off it is "0000|". The file is part of it because the song's name label is filled only at build
// time. Values left out, such as the loop setting, need a refresh callback.
QString AudioInspector::shape() const {
    const EditProject& project = session_.project();
    return QStringLiteral("%1%2%3%4|")
               .arg(project.voice.isolate ? 1 : 0)
               .arg(missingMicWarning(project, session_.log() ? &*session_.log() : nullptr) ? 1 : 0)
               .arg(project.music ? 1 : 0)
               .arg(project.music && project.music->duck ? 1 : 0) +
           QString::fromStdString(project.music ? project.music->file : std::string());
}

namespace {
// Applies a named edit to the backing music, when there still is one.
void editMusic(EditorSession& session, const char* name, const std::function<void(MusicTrack&)>& change) {
    // The music is checked inside the edit, on the project being changed, so a control that
    // outlives the music leaves the project as it is. `change` is captured by reference, which
    // relies on apply() running the edit before it returns.
    session.apply(name, [&](EditProject& p) {
        if (p.music) change(*p.music);
    });
}
}  // namespace

void AudioInspector::build(QVBoxLayout* column) {
    // These point into the previous build's widgets. The warning above all must be cleared, as
    // voiceSection() sets it only when there is something to warn about.
    status_ = nullptr;
    progress_ = nullptr;
    warning_ = nullptr;
    column->addWidget(volumeSection());
    column->addWidget(voiceSection());
    column->addWidget(musicSection());
}

QWidget* AudioInspector::volumeSection() {
    EditorSession* session = &session_;
    // Also empty when there is no log, so that case gets the mixed-track note below and no
    // sliders.
    const std::vector<std::string> tracks = session_.log() ? session_.log()->audioTracks : std::vector<std::string>{};
    auto* volume = new InspectorSection(QStringLiteral("Volume"));
    if (has(tracks, "mic")) {
        addSlider(
            volume, QStringLiteral("Microphone"), 0, 2, [](const EditProject& p) { return p.micVolume; },
            [session](double v) { session->apply(EditNames::micVolume, [v](EditProject& p) { p.micVolume = v; }); });
    }
    if (has(tracks, "system")) {
        addSlider(
            volume, QStringLiteral("System audio"), 0, 2, [](const EditProject& p) { return p.systemVolume; },
            [session](double v) {
                session->apply(EditNames::systemVolume, [v](EditProject& p) { p.systemVolume = v; });
            });
    }
    if (tracks.empty()) volume->addContent(P::note(QStringLiteral("This recording's audio is a single mixed track.")));
    return volume;
}

QWidget* AudioInspector::voiceSection() {
    EditorSession* session = &session_;
    const EditProject& project = session_.project();
    auto* voice = new InspectorSection(QStringLiteral("Voice"));
    auto* enhance = P::toggle(QStringLiteral("Enhance voice"), project.voice.enhance, [session](bool on) {
        session->apply(EditNames::voiceEnhance, [on](EditProject& p) { p.voice.enhance = on; });
    });
    // Enhancing alone doesn't alter the shape when no warning depends on it, so an undo reaches
    // this checkbox through the callback. "Isolate voice" has none because its state is the
    // shape's first digit.
    onRefresh([this, enhance] { enhance->setChecked(session_.project().voice.enhance); });
    voice->addContent(enhance);
    voice->addContent(P::note(QStringLiteral(
        "Clearer, fuller speech at a steady level: cuts rumble, lifts presence, evens out loud and quiet parts.")));
    auto* isolate = P::toggle(QStringLiteral("Isolate voice"), project.voice.isolate, [session](bool on) {
        session->apply(EditNames::voiceIsolate, [on](EditProject& p) { p.voice.isolate = on; });
    });
    voice->addContent(isolate);
    voice->addContent(
        P::note(QStringLiteral("Removes background noise, typing, fans and room echo, leaving just your voice.")));
    // The strength matters only while isolating, so its slider comes and goes with the toggle.
    if (project.voice.isolate) {
        addSlider(
            voice, QStringLiteral("Strength"), 0.3, 1, [](const EditProject& p) { return p.voice.isolateAmount; },
            [session](double v) {
                session->apply(EditNames::voiceIsolateAmount, [v](EditProject& p) { p.voice.isolateAmount = v; });
            });
    }
    voice->addContent(workBlock());
    if (missingMicWarning(project, session_.log() ? &*session_.log() : nullptr)) {
        warning_ = P::warning(QStringLiteral("This recording has no microphone track to clean up."));
        voice->addContent(warning_);
    }
    return voice;
}

QWidget* AudioInspector::workBlock() {
    // The clean-up's status is always there, shown only while it has a text,
    // so the job starting under a dragged "Strength" slider doesn't rebuild it.
    auto* block = new QWidget;
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    status_ = P::note({});
    lines->addWidget(status_);
    progress_ = new QProgressBar;
    // A thousand steps keep the bar moving smoothly: a progress of 0.375 is set as 375.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    lines->addWidget(progress_);
    // The work text and its progress move while the job runs.
    auto showWork = [this, block] {
        const auto& work = session_.audioWork();
        const auto& progress = session_.audioProgress();
        block->setVisible(work.has_value());
        status_->setText(QString::fromStdString(work.value_or(std::string())));
        // Tests whether a progress value is present, not its size, so a job at 0 already shows its
        // bar.
        progress_->setVisible(work && progress);
        // A missing value counts as 0, and the clamp keeps a stray 1.2 at 1000, inside the bar's
        // range.
        progress_->setValue(static_cast<int>(std::clamp(progress.value_or(0), 0.0, 1.0) * 1000));
    };
    // Run once now so the block starts out right, then again on each refresh. The callback keeps
    // raw pointers to this build's widgets, so it must not outlive them.
    showWork();
    onRefresh(showWork);
    return block;
}

QWidget* AudioInspector::musicSection() {
    auto* section = new InspectorSection(QStringLiteral("Music"));
    if (!session_.project().music) {
        section->addContent(
            P::note(QStringLiteral("Add a backing track. It fades in and out and gets quieter whenever you speak.")));
        auto* choose =
            new QPushButton(QIcon(Icons::symbol(QStringLiteral("music.note"), 14, Brand::primary(palette()))),
                            QStringLiteral("Choose Music…"));
        connect(choose, &QPushButton::clicked, this, &AudioInspector::chooseMusic);
        section->addContent(P::leading(choose));
        // Returning here is what lets musicHead() and addMusicControls() dereference the project's
        // music without a check of their own.
        return section;
    }
    section->addContent(musicHead());
    addMusicControls(section);
    return section;
}

QWidget* AudioInspector::musicHead() {
    EditorSession* session = &session_;
    auto* head = new QWidget;
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Icons::symbol(QStringLiteral("music.note"), 14, Brand::primary(palette())));
    row->addWidget(icon);
    auto* name = new ElidedLabel(QString::fromStdString(session_.project().music->name), Qt::ElideMiddle);
    name->setFont(TextStyle::callout());
    row->addWidget(name, 1);
    auto* replace = new QPushButton(QStringLiteral("Replace…"));
    connect(replace, &QPushButton::clicked, this, &AudioInspector::chooseMusic);
    row->addWidget(replace);
    auto* trash = new QPushButton;
    trash->setFlat(true);
    trash->setIcon(QIcon(Icons::symbol(QStringLiteral("trash"), 14, Brand::secondary(palette()))));
    trash->setToolTip(QStringLiteral("Remove music"));
    trash->setFixedSize(22, 22);
    // Only the session is captured; passing `this` as context ends the connection with the tab.
    connect(trash, &QPushButton::clicked, this,
            [session] { session->apply(EditNames::musicRemove, [](EditProject& p) { p.music.reset(); }); });
    row->addWidget(trash);
    return head;
}

void AudioInspector::addMusicControls(InspectorSection* section) {
    EditorSession* session = &session_;
    // Good only for reading values while building. The callbacks below fetch the music again,
    // since a later edit can remove or replace it.
    const MusicTrack& music = *session_.project().music;
    // One member pointer serves both directions, so a slider can't read one field and write
    // another. The helper captures by reference but is used only within this method; the callbacks
    // it hands on copy what they need.
    auto slider = [&](const char* title, double lower, double upper, const char* editName, double MusicTrack::*field,
                      ValueSlider::Format format = {}) {
        addSlider(
            section, QString::fromUtf8(title), lower, upper,
            [field](const EditProject& p) { return p.music ? (*p.music).*field : 0.0; },
            [session, editName, field](double v) {
                editMusic(*session, editName, [field, v](MusicTrack& m) { m.*field = v; });
            },
            std::move(format));
    };
    slider("Volume", 0, 1, EditNames::musicVolume, &MusicTrack::volume);
    section->addContent(P::toggle(QStringLiteral("Lower the music while you talk"), music.duck, [session](bool on) {
        editMusic(*session, EditNames::musicDuck, [on](MusicTrack& m) { m.duck = on; });
    }));
    // Shown only while ducking is on, which is why the duck flag is part of shape().
    if (music.duck) slider("While talking", 0, 1, EditNames::musicDuckLevel, &MusicTrack::duckLevel);
    slider("Fade in", 0, 6, EditNames::musicFadeIn, &MusicTrack::fadeIn, &P::seconds);
    slider("Fade out", 0, 8, EditNames::musicFadeOut, &MusicTrack::fadeOut, &P::seconds);
    auto* loop = P::toggle(QStringLiteral("Loop to the end of the video"), music.loop, [session](bool on) {
        editMusic(*session, EditNames::musicLoop, [on](MusicTrack& m) { m.loop = on; });
    });
    // Looping adds or removes no control and so isn't in shape(); the checkbox has to be brought
    // up to date here, if there still is music.
    onRefresh([this, loop] {
        if (session_.project().music) loop->setChecked(session_.project().music->loop);
    });
    section->addContent(loop);
}

}  // namespace kivo
