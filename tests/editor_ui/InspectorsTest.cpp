// The inspector tabs over a scripted session: every control makes the named
// edit of its undo step, shows the edit again after undo, and a slider drag
// or a colour chosen in a chooser is one undo step.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

#include <fstream>

#include "EditorFixture.h"
#include "editor/EditNames.h"
#include "editor_ui/AudioInspector.h"
#include "editor_ui/BackdropInspector.h"
#include "editor_ui/CameraChip.h"
#include "editor_ui/CameraInspector.h"
#include "editor_ui/CameraLane.h"
#include "editor_ui/CanvasInspector.h"
#include "editor_ui/CaptionRow.h"
#include "editor_ui/CaptionsInspector.h"
#include "editor_ui/ChoiceTile.h"
#include "editor_ui/ColorRow.h"
#include "editor_ui/ColorSwatch.h"
#include "editor_ui/ColorWell.h"
#include "editor_ui/CursorInspector.h"
#include "editor_ui/EditorInspector.h"
#include "editor_ui/EditorTimeline.h"
#include "editor_ui/EditorView.h"
#include "editor_ui/InspectorControls.h"
#include "editor_ui/MenuButton.h"
#include "editor_ui/StyleInspector.h"
#include "editor_ui/ZoomInspector.h"
#include "ui/BubblePickers.h"
#include "ui/ElidedLabel.h"
#include "ui/SegmentedControl.h"

namespace kivo::test {

namespace {

// Three left clicks and both sound tracks, with cursorInVideo off. Tests use it where the tabs
// have to offer their cursor, auto-zoom and separate volume controls, since those are missing
// without a log.
EventLog richLog() {
    EventLog log;
    log.duration = 60;
    log.audioTracks = {"mic", "system"};
    log.cursorInVideo = false;
    for (double t : {5.0, 20.0, 40.0}) {
        EventLog::Event down;
        down.t = t;
        down.type = EventLog::Event::Kind::down;
        down.x = 100;
        down.y = 100;
        down.button = "left";
        log.events.push_back(down);
    }
    return log;
}

// Words start every 0.5 s and last 0.4 s, leaving a gap of 0.1 s. line("L1", 1, {"hello",
// "there"}) puts hello at 1.0 to 1.4 and there at 1.5 to 1.9.
CaptionLine line(const std::string& id, double start, std::vector<std::string> words) {
    CaptionLine l;
    l.id = id;
    double t = start;
    for (auto& w : words) {
        l.words.push_back({t, t + 0.4, w});
        t += 0.5;
    }
    return l;
}

// A project where every section of every tab is shown.
EditProject fullProject() {
    // Sixty seconds, like the duration in richLog(), so the clicks and the segments below lie
    // inside the recording.
    EditProject p = EditProject::make(60);
    p.canvas.backdrop = CanvasStyle::BackdropKind::gradient;
    p.followCursorAll = true;
    p.zooms.push_back({"Z1", 10, 14, 2.0, {}, false, true});
    p.camera.layout = CameraStyle::Layout::pip;
    // A layout change to side, next to the pip layout above, puts both in use, so the bubble
    // controls and the camera width slider are present together.
    p.cameraSegments.push_back({"C1", 30, 35, CameraStyle::Layout::side});
    p.captionLines = {line("L1", 1, {"hello", "there"}), line("L2", 4, {"second", "line"})};
    // Isolation is on for the Strength slider. The track after it is for the volume, duck and fade
    // sliders, whose readers also dereference music.
    p.voice.isolate = true;
    p.music = MusicTrack{"music-1.m4a", "Song"};
    return p;
}

// Each tab made over the session, as the inspector makes it.
template <class Tab>
InspectorTab* make(EditorSession& session) {
    return new Tab(session);
}
// Plain function pointers of one type, so a table row can name its tab and each case can make a
// new one over its own session. The tab has no parent and belongs to the caller.
const auto canvasTab = &make<CanvasInspector>;
const auto backdropTab = &make<BackdropInspector>;
const auto zoomTab = &make<ZoomInspector>;
const auto cursorTab = &make<CursorInspector>;
const auto cameraTab = &make<CameraInspector>;
const auto captionsTab = &make<CaptionsInspector>;
const auto audioTab = &make<AudioInspector>;

}  // namespace

// Adds a fully equipped session to the editor fixture. open() makes the session, so openFull() can
// select the zoom only afterwards.
class Inspectors : public EditorFixture {
protected:
    void openFull() {
        open(fullProject(), richLog(), true);
        session->setSelectedZoom("Z1");
    }
    // Moves a slider through its range as a drag does, 50 ms a step.
    void drag(ValueSlider* slider) {
        // Ten positions up to 1000, the slider's upper end, take 0.5 s of the test clock. Without
        // the clock steps the edits would share one instant, and folding over time would go
        // untested.
        for (int position = 100; position <= 1000; position += 100) {
            slider->slider()->setValue(position);
            clock += 0.05;
        }
    }
};

// Each row gets its own session and tab, so undo starts empty and the first undo must bring back
// the starting value. The last undo check would fail if the ten movements had left two or more
// steps.
TEST_F(Inspectors, EachSliderDragIsOneNamedStepAndShowsTheValueAgainAfterUndo) {
    struct Case {
        // Serves as the object name by which findChild() gets the slider. "Size" occurs in three
        // tabs, so a name is unique only within its tab.
        const char* slider;
        const char* edit;
        double upper;  // where the drag ends
        // Reads the edited field straight from the project, so a slider wired to the wrong field
        // fails even if it shows the right text.
        std::function<double(const EditProject&)> read;
        std::function<InspectorTab*(EditorSession&)> make;
    };
    const std::vector<Case> cases{
        {"Padding", "padding", 0.2, [](auto& p) { return p.canvas.padding; }, canvasTab},
        {"Corners", "corners", 0.1, [](auto& p) { return p.canvas.cornerRadius; }, canvasTab},
        {"Shadow", "shadow", 1, [](auto& p) { return p.canvas.shadow; }, canvasTab},
        {"Angle", "gradient-angle", 360, [](auto& p) { return p.canvas.gradientAngle; }, backdropTab},
        {"Blur", "blur", 10, [](auto& p) { return p.canvas.backdropBlur; }, backdropTab},
        {"Zoom level", "auto-zoom-scale", 3.5, [](auto& p) { return p.autoZoomScale; }, zoomTab},
        {"Follow level", "follow-scale", 3.0, [](auto& p) { return p.followCursorScale; }, zoomTab},
        {"Selected level", "zoom-scale", 4.0, [](auto& p) { return p.zooms.front().scale; }, zoomTab},
        {"Size", "cursor-size", 3.0, [](auto& p) { return p.cursor.size; }, cursorTab},
        {"Smooth movement", "cursor-smoothing", 1, [](auto& p) { return p.cursor.smoothing; }, cursorTab},
        {"Motion blur", "cursor-blur", 1, [](auto& p) { return p.cursor.motionBlur; }, cursorTab},
        {"After", "cursor-idle-seconds", 6, [](auto& p) { return p.cursor.idleSeconds; }, cursorTab},
        {"Across", "camera-x", 1, [](auto& p) { return p.camera.x; }, cameraTab},
        {"Down", "camera-y", 1, [](auto& p) { return p.camera.y; }, cameraTab},
        {"Size", "camera-size", 0.7, [](auto& p) { return p.camera.size; }, cameraTab},
        {"Camera width", "camera-side", 0.5, [](auto& p) { return p.camera.sideRatio; }, cameraTab},
        {"Size", "captions-size", 1.8, [](auto& p) { return p.captions.size; }, captionsTab},
        {"Microphone", "mic-volume", 2, [](auto& p) { return p.micVolume; }, audioTab},
        {"System audio", "system-volume", 2, [](auto& p) { return p.systemVolume; }, audioTab},
        {"Strength", "voice-isolate-amount", 1, [](auto& p) { return p.voice.isolateAmount; }, audioTab},
        {"Volume", "music-volume", 1, [](auto& p) { return p.music->volume; }, audioTab},
        {"While talking", "music-duck-level", 1, [](auto& p) { return p.music->duckLevel; }, audioTab},
        {"Fade in", "music-fade-in", 6, [](auto& p) { return p.music->fadeIn; }, audioTab},
        {"Fade out", "music-fade-out", 8, [](auto& p) { return p.music->fadeOut; }, audioTab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " / " + c.edit);
        openFull();
        std::unique_ptr<InspectorTab> tab(c.make(*session));
        auto* slider = tab->findChild<ValueSlider*>(c.slider);
        ASSERT_NE(slider, nullptr);
        const double before = c.read(session->project());
        const QString shownBefore = slider->valueText();
        drag(slider);
        EXPECT_NEAR(c.read(session->project()), c.upper, 1e-9);
        EXPECT_EQ(session->undoName(), c.edit);
        session->undo();
        EXPECT_DOUBLE_EQ(c.read(session->project()), before);
        EXPECT_FALSE(session->canUndo()) << "the drag left more than one step";
        // The same slider (not rebuilt under the pointer) shows the old value.
        EXPECT_EQ(tab->findChild<ValueSlider*>(c.slider), slider);
        EXPECT_EQ(slider->valueText(), shownBefore);
        // The tab refers to the session, so it goes first.
        tab.reset();
        session.reset();
    }
}

// Rows start from openFull(), where a switch may already be on. The check is therefore for the
// opposite of that start, for example !autoZoom after one click on its switch.
TEST_F(Inspectors, EachSwitchPickerAndButtonMakesItsNamedEdit) {
    struct Case {
        const char* edit;
        std::function<InspectorTab*(EditorSession&)> make;
        std::function<void(InspectorTab*)> act;
        // May test more than the named field, where an edit has a side effect or must not have
        // one: zoom-follow also clears isAuto, and backdrop leaves the gradient angle at 135.
        std::function<bool(const EditProject&)> changed;
    };
    auto click = [](const char* text) {
        // The returned function keeps only the pointer, which stays valid for string literals. A
        // failed ASSERT leaves just this function, and the row goes on to its own checks.
        return [text](InspectorTab* t) {
            ASSERT_NE(t->toggle(text), nullptr) << text;
            t->toggle(text)->click();
        };
    };
    using A = CanvasStyle::Aspect;
    // Combo boxes are driven by emitting activated, because Qt does not send it when code sets the
    // index. Tiles, swatches and buttons are clicked. The numbers are positions in each control,
    // such as 2 for vertical among the aspect tiles.
    const std::vector<Case> cases{
        {"aspect", canvasTab, [](auto* t) { static_cast<CanvasInspector*>(t)->tiles()[2]->click(); },
         [](auto& p) { return p.canvas.aspect == A::vertical; }},
        {"backdrop", backdropTab, [](auto* t) { emit static_cast<BackdropInspector*>(t)->kindPicker()->activated(2); },
         [](auto& p) {
             return p.canvas.backdrop == CanvasStyle::BackdropKind::solid && p.canvas.gradientAngle == 135;
         }},
        {"auto-zoom", zoomTab, click("Zoom in on clicks"), [](auto& p) { return !p.autoZoom; }},
        {"follow-all", zoomTab, click("Always stay zoomed in and follow the cursor"),
         [](auto& p) { return !p.followCursorAll; }},
        {"zoom-follow", zoomTab, click("Follow the cursor"),
         [](auto& p) { return p.zooms.front().followCursor && !p.zooms.front().isAuto; }},
        {"delete-zoom", zoomTab, [](auto* t) { static_cast<ZoomInspector*>(t)->deleteButton()->click(); },
         [](auto& p) { return p.zooms.empty(); }},
        {"cursor-show", cursorTab, click("Show the cursor"), [](auto& p) { return !p.cursor.show; }},
        {"cursor-idle", cursorTab, click("Hide when it stops moving"), [](auto& p) { return !p.cursor.hideWhenIdle; }},
        {"click-effect", cursorTab, [](auto* t) { emit static_cast<CursorInspector*>(t)->effectPicker()->picked(2); },
         [](auto& p) { return p.cursor.clickEffect == CursorStyle::ClickEffect::dot; }},
        {"click-color", cursorTab,
         [](auto* t) { static_cast<CursorInspector*>(t)->colorRow()->swatches()[1]->click(); },
         [](auto& p) { return p.cursor.clickColor == "#1D4ED8"; }},
        {"camera-layout", cameraTab, [](auto* t) { static_cast<CameraInspector*>(t)->layoutTiles()[3]->click(); },
         [](auto& p) { return p.camera.layout == CameraStyle::Layout::full; }},
        {"camera-corner", cameraTab, [](auto* t) { static_cast<CameraInspector*>(t)->cornerButtons()[1]->click(); },
         [](auto& p) { return p.camera.x == 0.88 && p.camera.y == 0.18; }},
        {"camera-zoom", cameraTab,
         [](auto* t) { emit t->template findChild<QComboBox*>("While zoomed in")->activated(2); },
         [](auto& p) { return p.camera.zoomBehavior == CameraStyle::ZoomBehavior::fade; }},
        {"camera-segment-layout", cameraTab,
         [](auto* t) { emit static_cast<CameraInspector*>(t)->rowPicker("C1")->activated(0); },
         [](auto& p) { return p.cameraSegments.front().layout == CameraStyle::Layout::hidden; }},
        {"camera-segment-delete", cameraTab,
         [](auto* t) { static_cast<CameraInspector*>(t)->rowDelete("C1")->click(); },
         [](auto& p) { return p.cameraSegments.empty(); }},
        {"captions-show", captionsTab, click("Show captions in the video"), [](auto& p) { return p.captions.show; }},
        {"captions-caps", captionsTab, click("All capitals"), [](auto& p) { return p.captions.uppercase; }},
        {"captions-look", captionsTab,
         [](auto* t) { emit static_cast<CaptionsInspector*>(t)->lookPicker()->picked(1); },
         [](auto& p) { return p.captions.look == CaptionStyle::Look::box; }},
        {"captions-position", captionsTab,
         [](auto* t) { emit static_cast<CaptionsInspector*>(t)->positionPicker()->picked(0); },
         [](auto& p) { return p.captions.position == CaptionStyle::Position::top; }},
        {"captions-highlight", captionsTab, [](auto* t) { static_cast<CaptionsInspector*>(t)->swatches()[2]->click(); },
         [](auto& p) { return p.captions.highlight == "#22C55E"; }},
        {"voice-enhance", audioTab, click("Enhance voice"), [](auto& p) { return p.voice.enhance; }},
        {"voice-isolate", audioTab, click("Isolate voice"), [](auto& p) { return !p.voice.isolate; }},
        {"music-duck", audioTab, click("Lower the music while you talk"), [](auto& p) { return !p.music->duck; }},
        {"music-loop", audioTab, click("Loop to the end of the video"), [](auto& p) { return !p.music->loop; }},
        {"music-remove", audioTab, [](auto* t) { static_cast<AudioInspector*>(t)->button("Remove music")->click(); },
         [](auto& p) { return !p.music; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        openFull();
        std::unique_ptr<InspectorTab> tab(c.make(*session));
        // A full copy, so that undo is compared over the whole project and not just over the
        // edited field.
        const EditProject before = session->project();
        c.act(tab.get());
        EXPECT_TRUE(c.changed(session->project()));
        EXPECT_EQ(session->undoName(), c.edit);
        session->undo();
        EXPECT_EQ(session->project(), before);
        // The tab may refresh its controls through posted events, so these run before the controls
        // are read.
        QCoreApplication::processEvents();
        // Switches show the undone state again.
        for (auto* b : tab->findChildren<QCheckBox*>()) {
            if (b->text() == "Show captions in the video") {
                EXPECT_EQ(b->isChecked(), before.captions.show);
            }
            if (b->text() == "Show the cursor") {
                EXPECT_EQ(b->isChecked(), before.cursor.show);
            }
            if (b->text() == "Enhance voice") {
                EXPECT_EQ(b->isChecked(), before.voice.enhance);
            }
            if (b->text() == "Isolate voice") {
                EXPECT_EQ(b->isChecked(), before.voice.isolate);
            }
        }
        tab.reset();
        session.reset();
    }
}

TEST_F(Inspectors, ChoosingWhatIsAlreadyChosenRecordsNothing) {
    openFull();
    CanvasInspector canvas(*session);
    canvas.tiles()[1]->click();  // 16:9, the project's aspect
    CursorInspector cursor(*session);
    cursor.colorRow()->swatches()[0]->click();  // #FACC15, already ringed
    EXPECT_TRUE(cursor.colorRow()->swatches()[0]->isRinged());
    CameraInspector camera(*session);
    emit camera.rowPicker("C1")->activated(2);  // side, as it is
    // One check covers all three tabs, since they share the session: not even an edit that changes
    // nothing may add a step.
    EXPECT_FALSE(session->canUndo());
}

TEST_F(Inspectors, ColourWellChangesTheEditLiveAsOneStepWhileItsChooserIsOpen) {
    openFull();
    BackdropInspector tab(*session);
    ColorWell* from = tab.well("From");
    ASSERT_NE(from, nullptr);
    from->click();
    QColorDialog* chooser = from->chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(chooser->isModal());
    EXPECT_TRUE(chooser->testOption(QColorDialog::DontUseNativeDialog));
    EXPECT_TRUE(chooser->testOption(QColorDialog::ShowAlphaChannel));
    // Six colours at 0.1 s each, as from a drag in the chooser. The last is 250, 16, 171, which is
    // FA 10 AB in hex.
    for (int red = 0; red <= 250; red += 50) {
        chooser->setCurrentColor(QColor(red, 16, 171));
        clock += 0.1;
    }
    EXPECT_EQ(session->project().canvas.gradientFrom, "#FA10AB");
    EXPECT_EQ(tab.well("From")->color(), QColor(250, 16, 171));
    // Only the opacity moved: the stored text is the same, nothing recorded.
    chooser->setCurrentColor(QColor(250, 16, 171, 40));
    // The step on top is still the colour one. Had the opacity added another, the single undo
    // below would not reach #1D4ED8.
    EXPECT_EQ(session->undoName(), "gradient-from");
    session->undo();
    EXPECT_EQ(session->project().canvas.gradientFrom, "#1D4ED8");
    EXPECT_FALSE(session->canUndo());
    EXPECT_EQ(tab.well("From")->color(), QColor(0x1D, 0x4E, 0xD8));
    // The pointer tab's well offers no opacity.
    CursorInspector cursor(*session);
    cursor.colorRow()->well()->click();
    EXPECT_FALSE(cursor.colorRow()->well()->chooser()->testOption(QColorDialog::ShowAlphaChannel));
}

TEST_F(Inspectors, BackdropSectionsFollowTheKindAndKeepTheOtherKindsValues) {
    openFull();
    BackdropInspector tab(*session);
    // A position in the kind picker and the section titles expected for it. The exact list is
    // compared, so a section left over from the previous kind fails too.
    const std::vector<std::pair<int, QStringList>> table{
        {0, {"Backdrop", "KIVO wallpapers", "Effects"}},
        {1, {"Backdrop", "Gradient", "Effects"}},
        {2, {"Backdrop", "Color", "Effects"}},
        {3, {"Backdrop", "Image", "Effects"}},
        {4, {"Backdrop"}},
    };
    for (const auto& [kind, titles] : table) {
        emit tab.kindPicker()->activated(kind);
        QCoreApplication::processEvents();
        EXPECT_EQ(tab.sectionTitles(), titles) << kind;
    }
    EXPECT_EQ(session->project().canvas.gradientAngle, 135);
    EXPECT_EQ(session->project().canvas.gradientFrom, "#1D4ED8");
    // Angles are cut to whole degrees, blur is rounded: 359.9 stays 359 while 2.6 becomes 3.
    EXPECT_EQ(BackdropInspector::angleText(359.9), "359°");
    EXPECT_EQ(BackdropInspector::angleText(0.99), "0°");
    EXPECT_EQ(BackdropInspector::blurText(2.6), "3");
}

TEST_F(Inspectors, ImageChooserSetsThePathAndKindAndCancelChangesNothing) {
    openFull();
    BackdropInspector tab(*session);
    // Replacing chooseFile keeps a real dialog from opening; one that never calls back is the same
    // as Cancel.
    tab.chooseFile = [](QWidget*, auto) {};
    tab.chooseImage();
    EXPECT_FALSE(session->canUndo());
    // The file is never created, so the tab has to take the path as given. The kind changes from
    // gradient to image with it.
    const auto picture = dir / "back.png";
    tab.chooseFile = [&](QWidget*, auto chosen) { chosen(picture); };
    tab.chooseImage();
    EXPECT_EQ(session->undoName(), "image");
    EXPECT_EQ(session->project().canvas.imagePath, picture.string());
    EXPECT_EQ(session->project().canvas.backdrop, CanvasStyle::BackdropKind::image);
}

TEST_F(Inspectors, PresetsSaveAsidesADamagedFileAndListTheNewPresetLast) {
    open();
    // The folder has to hold the damaged file before the tab reads its presets.
    const auto folder = dir / "support";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "presets.json") << "{ not a list"; }
    StyleInspector tab(*session, presets);
    ASSERT_EQ(tab.presets().size(), 4u);
    EXPECT_EQ(tab.defaultID(), "clean");
    EXPECT_EQ(tab.deleteButton("clean"), nullptr);

    // Only spaces and a tab, so no name is left once trimmed. The name saved below loses its outer
    // spaces in the same way.
    tab.nameField()->setText("  \t ");
    EXPECT_FALSE(tab.saveButton()->isEnabled());
    tab.nameField()->setText("  My look ");
    EXPECT_TRUE(tab.saveButton()->isEnabled());
    tab.saveButton()->click();

    // The preset is written in the background, and the list grows only when that is done.
    ASSERT_TRUE(spinUntil([&] { return tab.presets().size() == 5u; }));
    const StylePreset& mine = tab.presets().back();
    EXPECT_EQ(mine.name, "My look");
    // The length of a UUID written with hyphens: 32 hex digits and 4 hyphens.
    EXPECT_EQ(mine.id.size(), 36u);
    EXPECT_TRUE(tab.nameField()->text().isEmpty());
    EXPECT_NE(tab.deleteButton(mine.id), nullptr);
    EXPECT_EQ(tab.defaultID(), "clean");
    EXPECT_FALSE(session->canUndo());  // presets are no edit
    // The damaged file was kept beside the new one, not overwritten.
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // rfind with position 0 tests for a prefix; what follows it in the name is left open.
        if (entry.path().filename().string().rfind("presets.json.bad-", 0) == 0) {
            std::ifstream in(entry.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ not a list");
            ++aside;
        }
    }
    EXPECT_EQ(aside, 1);

    // Starring it, then deleting it, gives the star back to Clean.
    const std::string id = mine.id;
    // id is a copy, because mine refers into the tab's list, which the deletion changes.
    tab.starButton(id)->click();
    EXPECT_EQ(settings.string("defaultStylePreset"), id);
    tab.deleteButton(id)->click();
    ASSERT_TRUE(spinUntil([&] { return tab.presets().size() == 4u; }));
    EXPECT_EQ(tab.defaultID(), "clean");
}

// The editor's style tab shows the presets and the star of the store handed
// down to its view, and stars into that store only.
TEST_F(Inspectors, StyleTabShowsAndStarsThePresetsItWasGiven) {
    open();
    // Each is declared before what uses it, so the settings outlive the store and the store
    // outlives the view.
    SettingsStore otherSettings(dir / "other.conf");
    otherSettings.setString(PresetStore::defaultKey, "vertical");
    const PresetStore other(dir / "other", otherSettings);
    // A built-in preset supplies the look; a new id and name and a cleared builtIn flag make it
    // one of the user's own.
    StylePreset mine = PresetStore::builtIns().front();
    mine.id = "MINE";
    mine.name = "Mine";
    mine.builtIn = false;
    other.save(mine);

    // The view gets the fixture's settings but the other store. If the tab starred through the
    // settings passed beside it, the key would land in the wrong file and the check on settings
    // below would fail.
    EditorView view(*session, nullptr, settings, other);
    view.inspector()->setTab(4);
    auto* tab = view.inspector()->findChild<StyleInspector*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->defaultID(), "vertical");
    ASSERT_EQ(tab->presets().size(), 5u);
    EXPECT_EQ(tab->presets().back().name, "Mine");
    tab->starButton("MINE")->click();
    EXPECT_EQ(otherSettings.string(PresetStore::defaultKey), "MINE");
    EXPECT_FALSE(settings.contains(PresetStore::defaultKey));

    StyleInspector own(*session, presets);
    EXPECT_EQ(own.defaultID(), "clean");
    EXPECT_EQ(own.presets().size(), 4u);
}

TEST_F(Inspectors, ApplyingAPresetIsOneNamedStep) {
    open();
    StyleInspector tab(*session, presets);
    tab.applyButton("vertical")->click();
    EXPECT_EQ(session->undoName(), "preset");
    EXPECT_EQ(session->project().canvas.aspect, CanvasStyle::Aspect::vertical);
    // summary() needs no saved preset, so a changed copy of a built-in one is enough. It joins
    // aspect, camera layout and zoom, and a level of 2 is written with one decimal as 2.0×.
    StylePreset preset = PresetStore::builtIns().front();
    preset.canvas.aspect = CanvasStyle::Aspect::classic;
    preset.cameraLayout = CameraStyle::Layout::full;
    preset.autoZoom = false;
    EXPECT_EQ(StyleInspector::summary(preset), "4:3 · Full camera · no zoom");
    preset.canvas.aspect = CanvasStyle::Aspect::youtube;
    preset.cameraLayout = CameraStyle::Layout::pip;
    preset.autoZoom = true;
    preset.autoZoomScale = 2;
    EXPECT_EQ(StyleInspector::summary(preset), "16:9 · Bubble · zoom 2.0×");
}

TEST_F(Inspectors, TabsShowOnlyWhatTheRecordingHas) {
    open();  // no event log, no camera, no captions, no music
    {
        // Each tab sits in its own block, so it is gone before the next one is built over the same
        // session.
        ZoomInspector zoom(*session);
        // Without a log there are no clicks to zoom in on, so that switch and its level are left
        // out, while the follow switch stays in place but disabled.
        EXPECT_EQ(zoom.toggle("Zoom in on clicks"), nullptr);
        EXPECT_EQ(zoom.slider("Zoom level"), nullptr);
        EXPECT_FALSE(zoom.toggle("Always stay zoomed in and follow the cursor")->isEnabled());
    }
    {
        CursorInspector cursor(*session);
        EXPECT_EQ(cursor.toggle("Show the cursor"), nullptr);
        EXPECT_NE(cursor.effectPicker(), nullptr);
        EXPECT_EQ(CursorInspector::clicksText(0), "0 clicks in this recording");
        EXPECT_EQ(CursorInspector::clicksText(1), "1 click in this recording");
    }
    {
        CameraInspector camera(*session);
        EXPECT_TRUE(camera.sectionTitles().isEmpty());
        EXPECT_EQ(camera.addMenu(), nullptr);
    }
    {
        CaptionsInspector captions(*session);
        EXPECT_EQ(captions.sectionTitles(), QStringList{"Captions"});
        EXPECT_NE(captions.generateButton(), nullptr);
    }
    {
        AudioInspector audio(*session);
        EXPECT_EQ(audio.slider("Microphone"), nullptr);
        EXPECT_TRUE(audio.notes().contains("This recording's audio is a single mixed track."));
        EXPECT_NE(audio.button("Choose Music…"), nullptr);
    }
}

TEST_F(Inspectors, PointerControlsFollowTheirSwitchesAndKeepTheirValues) {
    openFull();
    CursorInspector tab(*session);
    tab.toggle("Show the cursor")->click();
    QCoreApplication::processEvents();
    // Hiding the cursor disables the dependent controls but leaves them in place, so they can
    // still be looked up.
    EXPECT_FALSE(tab.slider("Size")->isEnabled());
    EXPECT_FALSE(tab.toggle("Hide when it stops moving")->isEnabled());
    // click() does nothing on a disabled button, so it is enabled by hand to reach the second
    // switch while the cursor is hidden.
    tab.toggle("Hide when it stops moving")->setEnabled(true);
    tab.toggle("Hide when it stops moving")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.slider("After"), nullptr);
    EXPECT_EQ(session->project().cursor.idleSeconds, 2.0);
    emit tab.effectPicker()->picked(0);
    QCoreApplication::processEvents();
    // Without a click effect there is no colour to choose. The row is removed, but its colour
    // stays in the project.
    EXPECT_EQ(tab.colorRow(), nullptr);
    EXPECT_EQ(session->project().cursor.clickColor, "#FACC15");
}

TEST_F(Inspectors, CameraSectionsFollowTheLayoutsInUse) {
    EditProject p = fullProject();
    // The project's own layout hides the camera, so the Bubble section can come only from the
    // segment C1. Deleting C1 must take the section away.
    p.camera.layout = CameraStyle::Layout::hidden;
    p.cameraSegments = {{"C1", 30, 35, CameraStyle::Layout::pip}};
    open(p, richLog(), true);
    CameraInspector tab(*session);
    EXPECT_EQ(tab.sectionTitles(), (QStringList{"Layout", "Bubble", "Layout changes"}));
    tab.rowDelete("C1")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.sectionTitles(), (QStringList{"Layout", "Layout changes"}));
    // Added at the playhead from the menu: 2 s to 7 s.
    session->seek(2);
    tab.addMenu()->popupMenu()->actions()[3]->trigger();
    ASSERT_EQ(session->project().cameraSegments.size(), 1u);
    EXPECT_EQ(session->undoName(), "camera-segment-add");
    EXPECT_EQ(CameraInspector::rangeText(session->project(), session->project().cameraSegments.front()),
              "0:02.0–0:07.0");
    // A cut-out shape hides the shape and outline pickers.
    session->apply("test", [](EditProject& q) {
        q.camera.layout = CameraStyle::Layout::pip;
        q.camera.shape = "cutout";
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.sectionTitles().contains("Bubble"));
    EXPECT_EQ(tab.findChild<ShapePicker*>(), nullptr);
    EXPECT_NE(tab.slider("Size"), nullptr);
}

TEST_F(Inspectors, OutlineChooserChangesTheCameraOutlineLiveAsOneStepThroughTheTabsRebuilds) {
    EditProject p = fullProject();
    p.camera.layout = CameraStyle::Layout::pip;
    p.camera.outline = "none";
    open(p, richLog(), true);
    CameraInspector tab(*session);
    ASSERT_NE(tab.findChild<OutlinePicker*>(), nullptr);
    // The picker is looked up again for each use, since an outline edit replaces it and a kept
    // pointer would dangle.
    tab.findChild<OutlinePicker*>()->findChild<QAbstractButton*>("well")->click();
    // Becomes null if the dialog is deleted, which is how the loop can tell that it survived the
    // rebuilds.
    QPointer<QColorDialog> chooser = tab.findChild<OutlinePicker*>()->chooser();
    ASSERT_TRUE(chooser);
    EXPECT_FALSE(chooser->isModal());
    EXPECT_FALSE(chooser->testOption(QColorDialog::ShowAlphaChannel));
    // Each outline rebuilds the tab's pickers; the chooser stays and goes on.
    for (int red = 0; red <= 250; red += 50) {
        chooser->setCurrentColor(QColor(red, 0x66, 0x99));
        clock += 0.1;
        QCoreApplication::processEvents();
        // processEvents() does not carry out deleteLater() here, so those deletions are sent
        // explicitly. Without this the old pickers would outlive the loop, and a chooser tied to
        // them would seem to survive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced pickers go
        ASSERT_TRUE(chooser);
    }
    EXPECT_EQ(session->project().camera.outline, "#FA6699");
    EXPECT_EQ(session->undoName(), "camera-outline");
    session->undo();
    EXPECT_EQ(session->project().camera.outline, "none");
    EXPECT_FALSE(session->canUndo());
}

TEST_F(Inspectors, CameraLaneDrawsChipsAndADragOfAnEndIsOneStep) {
    EditProject p = EditProject::make(60);
    p.setSpeed(2, p.segments.front().id);  // 30 s of output
    p.cameraSegments = {{"AAAA", 10, 20, CameraStyle::Layout::pip}};
    open(p, richLog(), true);
    EditorTimeline timeline(*session);
    // Laid out as a shown widget without a window appearing on the screen.
    timeline.setAttribute(Qt::WA_DontShowOnScreen);
    timeline.resize(1500, 176);  // 50 px per output second
    timeline.show();
    // 1500 px for 30 s of output. The positions below rest on this, so the test stops if it is
    // off.
    ASSERT_DOUBLE_EQ(timeline.pps(), 50);
    CameraLane* lane = timeline.cameraLane();
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(lane->chips().size(), 1u);
    CameraChip* chip = lane->chips().at("AAAA");
    // 10 s of recording is 5 s of output at speed 2, and 5 × 50 = 250.
    EXPECT_EQ(chip->geometry().x(), 250);
    EXPECT_EQ(chip->toolTip(), "Bubble: drag the ends to retime");
    // 100 px at 50 px/s is 2 s of output, 4 s of recording at speed 2.
    for (double dx : {20.0, 60.0, 100.0}) {
        // dx is the distance from where the drag began, not from the last call: the drag ends at
        // 100 px, although the three values add up to 180.
        chip->drag(false, dx);
        clock += 0.05;
    }
    chip->endDrag();
    EXPECT_DOUBLE_EQ(session->project().cameraSegments.front().end, 24);
    // The name holds the edge and the id, so the drag of the start below has another name and
    // becomes a step of its own.
    EXPECT_EQ(session->undoName(), EditNames::cameraSegmentEdge(false, "AAAA"));
    // Dragging the start past the end stops 0.3 s before it.
    chip->drag(true, 2000);
    chip->endDrag();
    EXPECT_DOUBLE_EQ(session->project().cameraSegments.front().start, 24 - 0.3);
    session->undo();
    session->undo();
    EXPECT_EQ(session->project().cameraSegments.front().end, 20);
    EXPECT_FALSE(session->canUndo());
    // A change inside a cut has no chip.
    session->apply("test", [](EditProject& q) {
        // The only clip covers 0 to 60 s, so 70 to 80 s never appears in the output.
        q.cameraSegments.front() = {"AAAA", 70, 80, CameraStyle::Layout::pip};
    });
    EXPECT_TRUE(lane->chips().empty());
}

TEST_F(Inspectors, CaptionsGenerateShowsItsMessagesAndRowsCommitTheirText) {
    open(EditProject::make(60), richLog(), false);
    CaptionsInspector tab(*session);
    // Held at the gate so that the waiting state can be read; with an open gate it might be gone
    // at once.
    backend->captionGate.close();
    tab.generateButton()->click();
    // The button is fetched on each turn and checked for null, as the tab may be rebuilt while
    // waiting.
    ASSERT_TRUE(spinUntil([&] { return tab.generateButton() && !tab.generateButton()->isEnabled(); }));
    EXPECT_EQ(tab.generateButton()->text(), "Transcribing…");
    backend->captionGate.open();  // the transcript holds no words
    ASSERT_TRUE(spinUntil([&] { return !session->isGeneratingCaptions() && tab.status(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.status()->text(), "No speech found in this recording.");
    EXPECT_TRUE(session->project().captionLines.empty());

    // The sentence ends at 1.9 s and the next word starts at 6 s, so the first line is "hello
    // world." and "again" falls into a later one.
    backend->transcript.words = {{1, 1.4, "hello"}, {1.5, 1.9, "world."}, {6, 6.4, "again"}};
    tab.generateButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !session->project().captionLines.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(session->undoName(), "captions-generate");
    ASSERT_FALSE(tab.rows().empty());
    EXPECT_TRUE(tab.sectionTitles().contains("Transcript"));
    CaptionRow* row = tab.rows().front();
    const std::string id = row->lineID();
    // Two words become three, so the commit cannot simply swap them one for one.
    row->field()->setPlainText("hello there world.");
    row->commit();
    EXPECT_EQ(session->undoName(), EditNames::captionText(id));
    EXPECT_EQ(session->project().captionLines.front().text(), "hello there world.");
    session->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.rows().front()->field()->toPlainText(), "hello world.");
    // The playhead over a line tints exactly its row.
    session->seek(1.2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.rows().front()->isActive());
}

TEST_F(Inspectors, MusicIsImportedIntoTheProjectFolderAndItsWarningsFollowTheTracks) {
    open(EditProject::make(60), richLog(), false);
    AudioInspector tab(*session);
    const auto song = dir / "Tune.mp3";
    { std::ofstream(song) << "not really audio"; }
    // The file holds plain text, so the import has to work without decoding it as audio.
    tab.chooseFile = [&](QWidget*, auto chosen) { chosen(song); };
    tab.button("Choose Music…")->click();
    ASSERT_TRUE(spinUntil([&] { return session->project().music.has_value(); }));
    EXPECT_EQ(session->undoName(), "music");
    EXPECT_EQ(session->project().music->name, "Tune");
    // location() resolves the stored name against the project file's folder, so this finds the
    // imported file rather than trusting the chosen path.
    const auto inFolder = session->project().music->location(EditProject::fileFor(movie).parent_path());
    ASSERT_TRUE(inFolder);
    EXPECT_TRUE(std::filesystem::exists(*inFolder));
    QCoreApplication::processEvents();
    EXPECT_NE(tab.button("Replace…"), nullptr);

    EventLog log;
    EditProject p;
    p.voice.enhance = true;
    // Among these, only the two tracks named neither mic nor system warn; system sound alone and
    // an empty list stay quiet.
    const std::vector<std::pair<std::vector<std::string>, bool>> table{
        {{"mic", "system"}, false}, {{"system"}, false}, {{"a", "b"}, true}, {{}, false}};
    for (const auto& [tracks, warns] : table) {
        log.audioTracks = tracks;
        EXPECT_EQ(AudioInspector::missingMicWarning(p, &log), warns) << tracks.size();
    }
    EXPECT_FALSE(AudioInspector::missingMicWarning(p, nullptr));
}

// The Volume section follows the listed tracks: the mixed-track note when none
// is listed (or there is no log), a microphone slider only for a microphone.
TEST_F(Inspectors, VolumeSectionSaysWhatSoundTheRecordingHas) {
    struct Row {
        std::optional<std::vector<std::string>> tracks;  // nothing: no event log
        QString note;                                    // empty: no note
        bool microphone;
    };
    const QString mixed = "This recording's audio is a single mixed track.";
    for (const Row& row : std::vector<Row>{
             {std::nullopt, mixed, false},
             {std::vector<std::string>{}, mixed, false},
             {std::vector<std::string>{"mic"}, {}, true},
             {std::vector<std::string>{"system"}, {}, false},
         }) {
        const std::string label = row.tracks ? std::to_string(row.tracks->size()) + " tracks" : "no log";
        if (row.tracks) {
            EventLog log = richLog();
            log.audioTracks = *row.tracks;
            open(EditProject::make(60), log, false);
        } else {
            // open() with no arguments gives a session without an event log, which differs from a
            // log that lists no tracks.
            open();
        }
        // Gone at the end of each pass, before the next open() replaces the session.
        AudioInspector tab(*session);
        const QStringList notes = tab.notes();
        EXPECT_EQ(notes.contains(mixed), row.note == mixed) << label;
        EXPECT_EQ(tab.slider("Microphone") != nullptr, row.microphone) << label;
    }
}

TEST_F(Inspectors, CanvasValueTextsAndGlyphs) {
    EXPECT_EQ(CanvasInspector::cornersText(0.05), "50");
    EXPECT_EQ(CanvasInspector::cornersText(0.0004), "0");
    // The glyph fits a box of 34 by 22: 2880 / 1800 is 1.6, and 34 / 1.6 = 21.25 stays under 22.
    // At 9:16 the height is the limit, and 22 × 9 / 16 = 12.375.
    EXPECT_EQ(CanvasInspector::glyphSize(CanvasInspector::glyphRatio(CanvasStyle::Aspect::original, 2880, 1800)),
              QSizeF(34, 21.25));
    EXPECT_EQ(CanvasInspector::glyphSize(9.0 / 16), QSizeF(12.375, 22));
    // A height of 0 must still give a finite ratio; the result is the one for a height of 1.
    EXPECT_EQ(CanvasInspector::glyphRatio(CanvasStyle::Aspect::original, 100, 0), 100);
}

}  // namespace kivo::test

namespace kivo::test {

TEST_F(Inspectors, VoiceStatusShowsTheCleanUpAndItsFailure) {
    open(EditProject::make(60), richLog(), false);
    AudioInspector tab(*session);
    // Hidden while there is nothing to report; isVisibleTo() is used because the tab itself is
    // never shown.
    EXPECT_FALSE(tab.status()->isVisibleTo(&tab));
    // Both are set before the click. The gate holds the work long enough to read its status, and
    // the failure comes once it opens.
    backend->voiceGate.close();
    backend->failVoice = true;
    tab.toggle("Isolate voice")->click();
    ASSERT_TRUE(spinUntil([&] { return session->audioWork().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.status()->text(), "Isolating your voice…");
    EXPECT_TRUE(tab.status()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.progress()->isVisibleTo(&tab));
    backend->voiceGate.open();
    ASSERT_TRUE(spinUntil([&] { return tab.status()->text().startsWith("Voice processing failed: "); }));
    EXPECT_FALSE(tab.progress()->isVisibleTo(&tab));
}

}  // namespace kivo::test

namespace kivo::test {

namespace {

// What of the shown tab doesn't fit its column: a widget reaching past the
// scroll area's viewport (under the scroll bar or beyond the window's edge), a
// one-line text cut at its label's edge, a button narrower than its text.
QStringList misfits(QScrollArea* scroll) {
    QWidget* viewport = scroll->viewport();
    QStringList found;
    auto name = [](const QWidget* w) {
        QString text;
        if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
        return QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(w->metaObject()->className()), text.left(40));
    };
    for (QWidget* w : viewport->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(viewport) || w->width() == 0) continue;
        // Brought into viewport coordinates, since a nested widget's own position is relative to
        // its parent.
        const QRect box(w->mapTo(viewport, QPoint(0, 0)), w->size());
        // right() is left plus width minus 1, so in a viewport 300 wide the last pixel that fits
        // is 299.
        if (box.left() < 0 || box.right() >= viewport->width()) {
            found << QStringLiteral("%1 spans x %2..%3 of %4")
                         .arg(name(w))
                         .arg(box.left())
                         .arg(box.right())
                         .arg(viewport->width());
            continue;
        }
        // Wrapped and rich text are left out: the first may use more lines, and measuring the
        // second would count its tags.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A text shortened on purpose keeps the whole of it in its tool tip.
            if (!label->wordWrap() && !label->text().isEmpty() && !Qt::mightBeRichText(label->text()) &&
                label->toolTip() != label->text() &&
                label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
                found << name(w) + QStringLiteral(" is cut");
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // A button's minimum size hint includes room for its text, so a narrower button cannot
            // show all of it.
            if (!button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
                found << name(w) + QStringLiteral(" is squeezed");
        }
    }
    return found;
}

// The parameter is a tab number as setTab() takes it, so each tab becomes a test of its own with a
// new session and view.
class InspectorFit : public Inspectors, public ::testing::WithParamInterface<int> {};

}  // namespace

// Every section of the tab shown, at the window's smallest and default sizes:
// nothing sticks out of the 300 px column, and the scroll bar shows only when
// the tab is taller than the column.
TEST_P(InspectorFit, EveryControlFitsTheColumn) {
    openFull();
    EditorView view(*session, nullptr, settings, presets);
    // The same view is resized from small to large, so the second pass also covers a tab that was
    // laid out before.
    for (const QSize size : {QSize(980, 640), QSize(1320, 840)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        view.resize(size);
        view.show();
        view.inspector()->setTab(GetParam());
        auto* scroll = view.inspector()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Layouts settle through posted events.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(view.inspector()->width(), 300);
        const QStringList found = misfits(scroll);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        // Compared both ways: a needed bar that is missing fails, and so does one shown without
        // need.
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), scroll->widget()->height() > scroll->viewport()->height());
        // Saves a picture for each tab and size if the variable is set; the checks do not depend
        // on it.
        if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR")) {
            std::string name = EditorInspector::contentName(GetParam());
            std::erase(name, ' ');
            view.grab().save(QStringLiteral("%1/editor-%2-%3x%4.png")
                                 .arg(QString::fromUtf8(out), QString::fromStdString(name))
                                 .arg(size.width())
                                 .arg(size.height()));
        }
    }
}

TEST_F(Inspectors, PresetNamesAndSummariesElideWithTheWholeTextInTheirTooltips) {
    open();
    const auto folder = dir / "support";
    std::filesystem::create_directories(folder);
    StyleInspector tab(*session, presets);
    tab.nameField()->setText("A look with a name far too long for the narrow inspector column");
    tab.saveButton()->click();
    // As wide as the tab's column in the smallest window, scroll bar shown.
    tab.resize(256, tab.sizeHint().height());
    tab.show();
    // The preset is written on the file queue; the list follows when it's stored.
    ASSERT_TRUE(spinUntil([&] { return tab.presets().size() == 5u; }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    for (const StylePreset& preset : tab.presets()) {
        SCOPED_TRACE(preset.name);
        ElidedLabel* summary = tab.summaryLabel(preset.id);
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->toolTip(), StyleInspector::summary(preset));
        const QString shown = summary->shownText();
        // Either the whole text or a shorter one ending in an ellipsis, since some summaries may
        // fit the column and others not.
        EXPECT_TRUE(shown == summary->fullText() ||
                    (shown.endsWith(QChar(0x2026)) && shown.size() < summary->fullText().size()))
            << shown.toStdString();
        // Measured with the label's own font, so text shortened too little would come out wider
        // than the label.
        EXPECT_LE(summary->fontMetrics().horizontalAdvance(shown), summary->width());
        EXPECT_LE(summary->geometry().right(), summary->parentWidget()->width());
    }
    // The name labels are told from the summaries by their object name. The long one is then found
    // by how it begins, without relying on its place in the list.
    const auto names = tab.findChildren<ElidedLabel*>(QStringLiteral("name"));
    const auto longName = std::find_if(names.begin(), names.end(),
                                       [](auto* label) { return label->fullText().startsWith("A look with"); });
    ASSERT_NE(longName, names.end());
    EXPECT_TRUE((*longName)->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ((*longName)->toolTip(), (*longName)->fullText());
}

// The same numbers in the same order as EditorInspector::tabs(). A tab added there needs its
// number here to be covered.
INSTANTIATE_TEST_SUITE_P(Tabs, InspectorFit, ::testing::Values(4, 0, 1, 2, 5, 7, 6, 3),
                         [](const ::testing::TestParamInfo<int>& tab) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ, so spaces are removed.
                             std::string name = EditorInspector::contentName(tab.param);
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace kivo::test
