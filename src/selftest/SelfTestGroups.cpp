/*
 * Maps each self-test name to the arguments it takes and the operation that runs it. Callers get
 * one shared table, look a row up by name and await its run function with the values in the order
 * of the row's argument list. Groups that return a plain bool pass through a wrapper that makes
 * them coroutines, while those that already return a task are forwarded directly. The rows for the
 * editor window, the editor interface and the inspectors also build settings and presets, which
 * have to live until the awaited check ends, so those rows are coroutines themselves.
 */
#include "selftest/SelfTest.h"
#include "selftest/ShellChecks.h"

#include "selftest/CutoutCheck.h"
#include "selftest/EditorModelCheck.h"
#include "selftest/EventsCheck.h"
#include "selftest/ExportChecks.h"
#include "selftest/RecoveryChecks.h"
#include "selftest/ShapesCheck.h"

#include "selftest/FramesCheck.h"
#include "selftest/KeychainCheck.h"
#include "selftest/LayoutsCheck.h"
#include "selftest/LogicCheck.h"
#include "selftest/TusCheck.h"
#include "selftest/UploadChecks.h"

#include "selftest/AudioCheck.h"

#include "editor_ui/EditorRegistry.h"
#include "editor_ui/SessionOpening.h"
#include "library/LibraryStore.h"
#include "model/PresetStore.h"
#include "platform/AppSettings.h"
#include "platform/Folders.h"
#include "selftest/EditorWindowChecks.h"
#include "selftest/InspectorsCheck.h"

namespace kivo::SelfTest {

namespace {
// Wraps a synchronous group for the table.
template <class F>
std::function<QCoro::Task<bool>(std::vector<std::string>)> sync(F f) {
    // The arguments are a by-value parameter and so are copied into the coroutine frame, but f
    // stays in the closure. The closure therefore has to outlive the task, which the static table
    // gives the ones stored in it.
    return [f](std::vector<std::string> args) -> QCoro::Task<bool> { co_return f(args); };
}

// The style presets of new edits, where the application keeps them.
PresetStore appPresets(AppSettings& settings) {
    // Callers declare the settings before the presets, so the settings are destroyed after them.
    return PresetStore(Folders::appSupport(), settings.defaults());
}
}  // namespace

const std::vector<Group>& groups() {
    // Built on the first call and kept until the process exits, so the returned reference stays
    // valid. Each index in a lambda is a position in that row's argument list, and the two must
    // change together. An omitted optional value still holds its place: "tus" given two values has
    // the email in a[0], an empty password in a[1] and the video in a[2].
    static const std::vector<Group> table{
        {"cutout", {{"image"}, {"output folder"}}, sync([](const std::vector<std::string>& a) {
             return cutout(a[0], a[1]);
         })},
        {"editor", {}, sync([](const std::vector<std::string>&) { return editorModel(); })},
        {"toast", {}, [](const std::vector<std::string>&) { return toast(); }},
        {"render", {{"folder"}}, sync([](const std::vector<std::string>& a) { return render(a.at(0)); })},
        {"events", {}, sync([](const std::vector<std::string>&) { return events(); })},
        {"shapes", {{"output PNG"}}, sync([](const std::vector<std::string>& a) { return shapes(a[0]); })},
        {"crash-write", {{"final recording file"}}, sync([](const std::vector<std::string>& a) -> bool {
             crashWrite(a.at(0));
         })},
        {"recover", {}, [](const std::vector<std::string>&) { return recover(); }},
        {"keychain", {}, [](const std::vector<std::string>&) { return keychain(); }},
        // The password may come from KIVO_TEST_PASSWORD instead of the
        // command line, where other users could read it.
        {"tus",
         {{"email", false}, {"password", false, true}, {"video", true}},
         [](std::vector<std::string> a) { return tus(a[0], a[1], a[2]); }},
        {"frames",
         {{"recording"}, {"output folder"}},
         [](std::vector<std::string> a) { return frames(a.at(0), a.at(1)); }},
        {"layouts", {{"output folder"}}, [](std::vector<std::string> a) { return layouts(a.at(0)); }},
        {"logic", {}, sync([](const std::vector<std::string>&) { return logic(); })},
        {"transcode", {{"movie"}, {"folder"}}, [](std::vector<std::string> a) { return transcode(a[0], a[1]); }},
        {"transcribe", {{"movie"}}, [](std::vector<std::string> a) { return transcribe(a[0]); }},
        {"pipeline",
         {{"email", false}, {"password", false, true}, {"movie", true}},
         [](std::vector<std::string> a) { return pipeline(a[0], a[1], a[2]); }},
        {"audio", {{"folder holding Test.mp4 and song.m4a"}}, [](std::vector<std::string> a) { return audio(a[0]); }},
        {"editor-window",
         {{"movie"}},
         [](std::vector<std::string> a) -> QCoro::Task<bool> {
             // These locals live in the coroutine frame. A plain lambda that returned the inner
             // task would destroy them while the check was still running, so this one awaits it.
             AppSettings settings;
             const PresetStore presets = appPresets(settings);
             EditorRegistry editors(
                 settings.standard(), presets,
                 SessionOpening::standard(presets, settings.standard(), LibraryStore::defaultFolder()));
             auto run = editorWindow(editors, a.at(0));
             // Awaiting here lets the check finish before the editors, presets and settings are
             // destroyed, in that order.
             co_return co_await run;
         }},
        {"editor-ui",
         {{"movie"}, {"output PNG"}},
         [](std::vector<std::string> a) -> QCoro::Task<bool> {
             AppSettings settings;
             const PresetStore presets = appPresets(settings);
             // The session opening and the check are given the same preset store.
             auto run = editorUI(SessionOpening::standard(presets, settings.standard(), LibraryStore::defaultFolder()),
                                 presets, a.at(0), a.at(1));
             co_return co_await run;
         }},
        {"inspectors",
         {{"movie"}, {"output folder"}},
         [](std::vector<std::string> a) -> QCoro::Task<bool> {
             // The same lifetime rule holds as for the editor rows: the settings and presets must
             // stay in this frame until the await below returns.
             AppSettings settings;
             const PresetStore presets = appPresets(settings);
             auto run =
                 inspectors(SessionOpening::standard(presets, settings.standard(), LibraryStore::defaultFolder()),
                            presets, a.at(0), a.at(1));
             co_return co_await run;
         }},
        {"export",
         {{"movie with audio"}, {"output movie"}},
         [](std::vector<std::string> a) { return exportTest(a[0], a[1]); }},
        {"mixaudio",
         {{"movie"}, {"output audio file"}},
         [](std::vector<std::string> a) { return mixAudio(a[0], a[1]); }},
    };
    return table;
}

}  // namespace kivo::SelfTest
