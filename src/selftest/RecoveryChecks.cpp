/*
 * Checks crash recovery in two separate runs of the program. The first writes most of a take into
 * a project folder and kills itself, leaving an unfinished movie and partial event files; the
 * second starts the application state on the library, lets it recover, and inspects the result.
 * The runs share nothing but the files on disk, so the first one's path must lie in the library
 * folder that the second one reads. The numbers checked at the end follow from the times written
 * at the start.
 */
#include "selftest/RecoveryChecks.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/AppState.h"
#include "app/DesktopSources.h"
#include "capture/ScreenRecorder.h"
#include "library/LibraryStore.h"
#include "library/TakeFiles.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "model/RawEvent.h"
#include "model/RecordingTiming.h"
#include "platform/AppSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/ThisProcess.h"
#include "platform/media/MovieWriter.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace fs = std::filesystem;

void crashWrite(const std::string& finalPath) {
    const fs::path final = finalPath;
    const fs::path folder = ProjectFiles::ensureFolder(final);
    const fs::path work = ScreenRecorder::workURLFor(final);
    std::error_code ignored;
    // Clears a work movie from an earlier run; the error code keeps a failed removal from
    // throwing.
    fs::remove(work, ignored);

    MovieWriter::Settings settings;
    settings.url = work;
    settings.layout = MovieWriter::Layout::fragmented;
    settings.width = 640;
    settings.height = 400;
    settings.frameRateHint = 30;
    // With 390 frames at 30 per second the movie is 13 s long, so two whole fragments, 10 s, are
    // complete at the kill and the last 3 s are not.
    settings.maxKeyFrameIntervalSeconds = 5;  // one fragment every 5 s
    settings.realTime = true;
    MovieWriter writer(settings);
    try {
        writer.start();
    } catch (const std::exception& e) {
        info(std::string("movie writer not created: ") + e.what());
        // std::_Exit does not flush stdio, so the message would be lost without this.
        std::fflush(stdout);
        std::_Exit(2);
    }
    writer.startSession(MediaTime(0, 30));

    RecordingTiming timing;
    timing.start = 1000.0;
    // A pause of 2 s. The event at 1001 must come out at 1.0, and the one at 1008 at 1008 - 1000 -
    // 2 = 6.0.
    timing.gaps = {{1004.0, 1006.0}};
    TakeFiles::saveTiming(timing, {}, folder);

    std::string lines;
    using Kind = EventLog::Event::Kind;
    for (const RawEvent& event : {RawEvent{.host = 1001.0, .type = Kind::down, .x = 10, .y = 10, .button = "left"},
                                  RawEvent{.host = 1008.0, .type = Kind::up, .x = 12, .y = 12, .button = "left"}}) {
        // An event that cannot be encoded is left out here; recover() then notices, since it
        // expects exactly two.
        try {
            lines += event.encoded() + "\n";
        } catch (const std::exception&) {
        }
    }
    try {
        AtomicFile::write(folder / ProjectFiles::eventsPartialFile, lines);
    } catch (const std::exception&) {
    }

    // Waits until the writer accepts a frame before building the next, so frames do not pile up in
    // memory.
    for (int i = 0; i < 390; ++i) {
        while (!writer.isReadyForMoreVideo()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        VideoFrame frame = VideoFrame::allocate(640, 400);
        if (!frame.pixels) std::_Exit(4);
        // Fills whole rows, padding included, with one byte value that changes from each frame to
        // the next.
        std::memset(frame.pixels.get(), i % 255, size_t(frame.bytesPerRow) * size_t(frame.height));
        frame.time = MediaTime(i, 30);
        writer.appendVideo(frame);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    info("wrote 13 s without finishing; crashing now");
    std::fflush(stdout);
    // Ends the process with the writer still open: a normal return would run its destructor, and
    // the movie would no longer stand for a crash.
    ThisProcess::killNow();
}

namespace {

// Names in the folder with the given ending. A folder that cannot be read gives an empty list and
// no exception. The length is compared first, because a shorter name would make the start position
// wrap around.
std::vector<std::string> listNames(const fs::path& folder, std::string_view ending) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    }
    return names;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

QCoro::Task<bool> recover() {
    // Declared before `state` and so destroyed after it, as it is handed these objects.
    DesktopSources sources;
    NoCameraBubble bubble;
    AppSettings settings;
    const fs::path folder = LibraryStore::defaultFolder();
    AppState state(settings.standard(), sources, bubble, folder);
    auto recovering = state.recoverInterruptedRecordings();
    co_await recovering;

    const auto leftovers = listNames(folder, ".recording.mov");
    const auto movies = listNames(folder, ".mp4");
    // Without a movie there is nothing to inspect, so the remaining checks are skipped and the
    // group fails.
    if (movies.empty()) {
        check(false, "a recording was recovered");
        co_return false;
    }
    // Directory order is unspecified, so the library should hold just the one take when this runs.
    const fs::path movie = folder / movies.front();
    // Stays empty when the movie cannot be loaded; value_or(0) below turns that into a failed
    // check.
    std::optional<double> duration;
    try {
        auto loading = TakeFiles::load(movie);
        duration = (co_await loading).duration;
    } catch (const std::exception&) {
    }
    std::optional<EventLog> log;
    try {
        log = EventLog::load(ProjectFiles::folder(movie) / ProjectFiles::eventsFile);
    } catch (const std::exception&) {
        log.reset();
    }
    std::string times;
    std::vector<double> values;
    if (log)
        for (const auto& event : log->events) {
            if (!times.empty()) times += ", ";
            times += oneDecimal(event.t);
            values.push_back(event.t);
        }
    info("recovered " + movies.front() + ": " + (duration ? oneDecimal(*duration) + " s" : "unreadable") +
         ", events [" + times + "]");
    bool ok = check(leftovers.empty(), "working file cleaned up");
    // Slightly under the 10 s of complete fragments, to allow for rounding of the duration.
    ok =
        check(duration.value_or(0) >= 9.9, "kept at least the fragments written before the crash (≥ 10 of 13 s)") && ok;
    // Exact comparison works here because the times involved are whole numbers, which a double
    // holds exactly; oneDecimal() is for the printed line only.
    ok = check(log && values == std::vector<double>{1.0, 6.0}, "events rebuilt from the partial log, pause removed") &&
         ok;
    co_return ok;
}

}  // namespace kivo::SelfTest
