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
    connect(&session_, &EditorSession::audioWorkChanged, this, &InspectorTab::reload);
    reload();
}

bool AudioInspector::missingMicWarning(const EditProject& project, const EventLog* log) {
    if (!(project.voice.enhance || project.voice.isolate) || !log) return false;
    return !has(log->audioTracks, "mic") && log->audioTracks.size() > 1;
}

void AudioInspector::chooseMusic() {
    if (!chooseFile) return;
    QPointer<AudioInspector> self(this);
    chooseFile(this, [self](const std::filesystem::path& file) {
        if (!self || file.empty()) return;
        // Copied into the project folder on a worker; the session applies "music".
        self->session_.chooseMusic(file);
    });
}

QPushButton* AudioInspector::button(const QString& textOrTip) const {
    for (auto* b : findChildren<QPushButton*>()) {
        if (b->text() == textOrTip || b->toolTip() == textOrTip) return b;
    }
    return nullptr;
}

QStringList AudioInspector::notes() const {
    QStringList texts;
    for (auto* label : findChildren<QLabel*>()) {
        if (label->wordWrap()) texts << label->text();
    }
    return texts;
}

QString AudioInspector::shape() const {
    const EditProject& project = session_.project();
    return QStringLiteral("%1%2%3%4|")
               .arg(project.voice.isolate ? 1 : 0)
               .arg(missingMicWarning(project, session_.log() ? &*session_.log() : nullptr) ? 1 : 0)
               .arg(project.music ? 1 : 0)
               .arg(project.music && project.music->duck ? 1 : 0) +
           QString::fromStdString(project.music ? project.music->file : std::string());
}

void AudioInspector::build(QVBoxLayout* column) {
    status_ = nullptr;
    progress_ = nullptr;
    warning_ = nullptr;
    EditorSession* session = &session_;
    const EditProject& project = session_.project();
    const EventLog* log = session_.log() ? &*session_.log() : nullptr;
    const std::vector<std::string> tracks = log ? log->audioTracks : std::vector<std::string>{};

    auto addSlider = [&](InspectorSection* section, const char* title, double value, double lower, double upper,
                         std::function<void(double)> set, std::function<double(const EditProject&)> read,
                         ValueSlider::Format format = {}) {
        auto* slider = new ValueSlider(QString::fromUtf8(title), value, lower, upper, std::move(set), format);
        slider->setObjectName(QString::fromUtf8(title));
        onRefresh([this, slider, read] { slider->setValue(read(session_.project())); });
        section->addContent(slider);
    };

    auto* volume = new InspectorSection(QStringLiteral("Volume"));
    if (has(tracks, "mic")) {
        addSlider(
            volume, "Microphone", project.micVolume, 0, 2,
            [session](double v) { session->apply(EditNames::micVolume, [v](EditProject& p) { p.micVolume = v; }); },
            [](const EditProject& p) { return p.micVolume; });
    }
    if (has(tracks, "system")) {
        addSlider(
            volume, "System audio", project.systemVolume, 0, 2,
            [session](double v) {
                session->apply(EditNames::systemVolume, [v](EditProject& p) { p.systemVolume = v; });
            },
            [](const EditProject& p) { return p.systemVolume; });
    }
    if (tracks.empty()) volume->addContent(P::note(QStringLiteral("This recording's audio is a single mixed track.")));
    column->addWidget(volume);

    auto* voice = new InspectorSection(QStringLiteral("Voice"));
    auto* enhance = P::toggle(QStringLiteral("Enhance voice"), project.voice.enhance, [session](bool on) {
        session->apply(EditNames::voiceEnhance, [on](EditProject& p) { p.voice.enhance = on; });
    });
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
    if (project.voice.isolate) {
        addSlider(
            voice, "Strength", project.voice.isolateAmount, 0.3, 1,
            [session](double v) {
                session->apply(EditNames::voiceIsolateAmount, [v](EditProject& p) { p.voice.isolateAmount = v; });
            },
            [](const EditProject& p) { return p.voice.isolateAmount; });
    }
    // The clean-up's status is always there, shown only while it has a text,
    // so the job starting under a dragged "Strength" slider doesn't rebuild it.
    auto* block = new QWidget;
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    status_ = P::note({});
    lines->addWidget(status_);
    progress_ = new QProgressBar;
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    lines->addWidget(progress_);
    voice->addContent(block);
    if (missingMicWarning(project, log)) {
        warning_ = P::warning(QStringLiteral("This recording has no microphone track to clean up."));
        voice->addContent(warning_);
    }
    column->addWidget(voice);
    // The work text and its progress move while the job runs.
    auto showWork = [this, block] {
        const auto& work = session_.audioWork();
        const auto& progress = session_.audioProgress();
        block->setVisible(work.has_value());
        status_->setText(QString::fromStdString(work.value_or(std::string())));
        progress_->setVisible(work && progress);
        progress_->setValue(static_cast<int>(std::clamp(progress.value_or(0), 0.0, 1.0) * 1000));
    };
    showWork();
    onRefresh(showWork);

    auto* musicSection = new InspectorSection(QStringLiteral("Music"));
    if (!project.music) {
        musicSection->addContent(
            P::note(QStringLiteral("Add a backing track. It fades in and out and gets quieter whenever you speak.")));
        auto* choose =
            new QPushButton(QIcon(Icons::symbol(QStringLiteral("music.note"), 14, Brand::primary(palette()))),
                            QStringLiteral("Choose Music…"));
        connect(choose, &QPushButton::clicked, this, &AudioInspector::chooseMusic);
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(choose);
        row->addStretch(1);
        musicSection->addContent(holder);
        column->addWidget(musicSection);
        return;
    }
    const MusicTrack& music = *project.music;
    auto musicEdit = [session](const char* name, std::function<void(MusicTrack&)> change) {
        session->apply(name, [&](EditProject& p) {
            if (p.music) change(*p.music);
        });
    };
    auto* head = new QWidget;
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Icons::symbol(QStringLiteral("music.note"), 14, Brand::primary(palette())));
    row->addWidget(icon);
    auto* name = new ElidedLabel(QString::fromStdString(music.name), Qt::ElideMiddle);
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
    connect(trash, &QPushButton::clicked, this,
            [session] { session->apply(EditNames::musicRemove, [](EditProject& p) { p.music.reset(); }); });
    row->addWidget(trash);
    musicSection->addContent(head);

    auto read = [](double MusicTrack::*field) {
        return [field](const EditProject& p) { return p.music ? (*p.music).*field : 0.0; };
    };
    auto setter = [musicEdit](const char* editName, double MusicTrack::*field) {
        return [musicEdit, editName, field](double v) {
            musicEdit(editName, [field, v](MusicTrack& m) { m.*field = v; });
        };
    };
    addSlider(musicSection, "Volume", music.volume, 0, 1, setter(EditNames::musicVolume, &MusicTrack::volume),
              read(&MusicTrack::volume));
    musicSection->addContent(
        P::toggle(QStringLiteral("Lower the music while you talk"), music.duck,
                  [musicEdit](bool on) { musicEdit(EditNames::musicDuck, [on](MusicTrack& m) { m.duck = on; }); }));
    if (music.duck) {
        addSlider(musicSection, "While talking", music.duckLevel, 0, 1,
                  setter(EditNames::musicDuckLevel, &MusicTrack::duckLevel), read(&MusicTrack::duckLevel));
    }
    addSlider(musicSection, "Fade in", music.fadeIn, 0, 6, setter(EditNames::musicFadeIn, &MusicTrack::fadeIn),
              read(&MusicTrack::fadeIn), &P::seconds);
    addSlider(musicSection, "Fade out", music.fadeOut, 0, 8, setter(EditNames::musicFadeOut, &MusicTrack::fadeOut),
              read(&MusicTrack::fadeOut), &P::seconds);
    auto* loop = P::toggle(QStringLiteral("Loop to the end of the video"), music.loop, [musicEdit](bool on) {
        musicEdit(EditNames::musicLoop, [on](MusicTrack& m) { m.loop = on; });
    });
    onRefresh([this, loop] {
        if (session_.project().music) loop->setChecked(session_.project().music->loop);
    });
    musicSection->addContent(loop);
    column->addWidget(musicSection);
}

}  // namespace kivo
