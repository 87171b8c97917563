/*
 * Draws fixed scenes of a recording to PNG files and writes plain grey movies as test material.
 * For the scenes, one base edit with automatic zooms is copied per scene and given its own canvas
 * style; a worker grabs the screen image, renders, encodes and saves, and returns a line of text
 * that is empty on failure. The grey movie goes frame by frame through the movie writer, and each
 * stage that can fail is checked. The heavy work runs on workers because both jobs block.
 */
#include "selftest/FramesCheck.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "model/EditProject.h"
#include "platform/AtomicFile.h"
#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoInfo.h"
#include "render/FrameRenderer.h"
#include "render/RenderSettings.h"
#include "selftest/SelfTest.h"
#include "selftest/SyntheticLog.h"

namespace kivo::SelfTest {

namespace fs = std::filesystem;

namespace {

// `name` becomes the file name, so two scenes must not share one. `seconds` picks the recording's
// frame as well as the moment of the edit that is rendered.
struct Scene {
    const char* name;
    CanvasStyle::Aspect aspect;
    double cornerRadius;
    CanvasStyle::BackdropKind backdrop;
    const char* wallpaper;
    double seconds;
};

// The final check compares with the size of this table, so a new row raises the expected count by
// itself.
const Scene scenes[] = {
    {"16x9-wallpaper-unzoomed", CanvasStyle::Aspect::youtube, 0.025, CanvasStyle::BackdropKind::wallpaper, "kivo-blue",
     1.0},
    {"16x9-wallpaper-zoomed-click", CanvasStyle::Aspect::youtube, 0.025, CanvasStyle::BackdropKind::wallpaper,
     "kivo-blue", 2.0},
    {"9x16-gradient-zoomed", CanvasStyle::Aspect::vertical, 0.025, CanvasStyle::BackdropKind::gradient, "kivo-blue",
     2.0},
    {"1x1-sunrise-panning", CanvasStyle::Aspect::square, 0.06, CanvasStyle::BackdropKind::wallpaper, "kivo-sun", 2.7},
};

// Sets the values for all backdrop kinds whichever one the scene uses; `backdrop` decides between
// them. Fixed values keep the pictures comparable from run to run.
CanvasStyle styleOf(const Scene& scene) {
    CanvasStyle style;
    style.aspect = scene.aspect;
    style.padding = 0.08;
    style.cornerRadius = scene.cornerRadius;
    style.shadow = 0.5;
    style.backdrop = scene.backdrop;
    style.wallpaper = scene.wallpaper;
    style.gradientFrom = "#1D4ED8";
    style.gradientTo = "#0B1F4D";
    style.gradientAngle = 135;
    style.solid = "#0B1F4D";
    style.imagePath.reset();
    style.backdropBlur = 0;
    return style;
}

std::string zoomText(double scale) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", scale);
    return text;
}

}  // namespace

// Blocks until the writer has finished. A result shorter than asked for is an error even when the
// writer itself reports success.
void writeSolidVideoNow(const fs::path& url, QSizeF size, double seconds, double gray) {
    std::error_code ignored;
    // There may be no old file to remove, so the error is dropped.
    fs::remove(url, ignored);
    const int width = int(size.width()), height = int(size.height());
    MovieWriter::Settings settings;
    settings.url = url;
    settings.layout = MovieWriter::Layout::plain;
    settings.codec = MovieWriter::VideoCodec::h264;
    settings.width = width;
    settings.height = height;
    settings.frameRateHint = 30;
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());

    // Clamping keeps the level within a byte. A grey of 0.5 gives 127.5, rounded to 128, and the
    // opaque pixel 0xff808080.
    const uint8_t level = uint8_t(std::lround(std::clamp(gray, 0.0, 1.0) * 255));
    const uint32_t pixel = 0xff000000u | uint32_t(level) << 16 | uint32_t(level) << 8 | level;
    // Truncated to whole frames: 2.5 s makes 75, and 0.99 s makes 29 rather than 30.
    const int64_t count = int64_t(seconds * 30);
    for (int64_t i = 0; i < count; ++i) {
        VideoFrame frame = VideoFrame::allocate(width, height);
        // Filled row by row through row(y), so padding between rows in memory does no harm.
        for (int y = 0; y < height; ++y) std::fill_n(reinterpret_cast<uint32_t*>(frame.row(y)), width, pixel);
        // Times are exact fractions, without the drift of adding up 1/30 in a double: frame 45 is
        // at 1.5 s. The time must be set before the frame is moved into the writer.
        frame.time = MediaTime(i, 30);
        if (!writer.appendVideo(std::move(frame))) {
            // The unfinished movie is cancelled before the throw, and the writer's own reason is
            // preferred to the general text.
            writer.cancel();
            throw RecorderError::writerFailed(writer.error().empty() ? "the grey movie stopped taking frames"
                                                                     : writer.error());
        }
    }
    // The end lies one frame after the last timestamp, so the last frame also lasts 1/30 s. get()
    // blocks the thread here.
    writer.finish(MediaTime(count, 30)).get();  // throws when the writer failed
    if (writer.status() != MovieWriter::Status::completed)
        throw RecorderError::writerFailed(writer.error().empty() ? "the grey movie was not completed" : writer.error());
    // Catches frames lost on the way although the writer completed: 74 written of 75 is a failure.
    if (writer.writtenVideoFrames() != count)
        throw RecorderError::writerFailed("the grey movie has " + std::to_string(writer.writtenVideoFrames()) + " of " +
                                          std::to_string(count) + " frames");
}

QCoro::Task<void> writeSolidVideo(fs::path url, QSizeF size, double seconds, double gray) {
    // Captured by value because the work runs on another thread.
    auto work = [url, size, seconds, gray] {
        writeSolidVideoNow(url, size, seconds, gray);
        return true;
    };
    co_await onWorker(work);
}

QCoro::Task<bool> frames(fs::path recording, fs::path folder) {
    fs::create_directories(folder);  // throws with the reason
    auto loading = VideoInfo::load(recording);
    const VideoInfo facts = co_await loading;
    const QSizeF source(facts.width, facts.height);

    const EventLog log = syntheticLog();
    EditProject base = EditProject::make(facts.duration);
    base.regenerateAutoZooms(&log);

    int produced = 0;
    for (const Scene& scene : scenes) {
        // Each scene starts from the untouched base, so no canvas carries over to the next.
        EditProject project = base;
        project.canvas = styleOf(scene);
        // The worker gets its own copies of the project and the log. The snapshot is built inside,
        // from the pointer to the captured log, which lives as long as the work runs.
        auto work = [project, log, source, recording, scene, duration = facts.duration, folder]() -> std::string {
            auto snapshot = RenderSnapshot::make(project, &log, 720, source, duration, RenderAssets::empty());
            // Keeps the grab inside a short movie: with 2 s of recording the scene at 2.7 s takes
            // its image at 1.9 s. Rendering and zoom below still use 2.7.
            const double at = std::min(scene.seconds, duration - 0.1);
            const QImage screen =
                FrameGrabber::image(recording, MediaTime::fromSeconds(at, 600), QSize(), MediaTime(0, 600));
            const QImage frame = FrameRenderer::render(screen, nullptr, scene.seconds, *snapshot);
            if (frame.isNull()) return {};
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            // The PNG is encoded in memory first, so a failed encoding leaves no file behind.
            if (!frame.save(&buffer, "PNG") || png.isEmpty()) return {};
            AtomicFile::write(folder / (std::string(scene.name) + ".png"),
                              std::string_view(png.constData(), size_t(png.size())));
            return "  " + std::string(scene.name) + ": " + std::to_string(int64_t(snapshot->canvas.width())) + "×" +
                   std::to_string(int64_t(snapshot->canvas.height())) + ", zoom " +
                   zoomText(snapshot->zoom.state(scene.seconds).scale) + "×";
        };
        // Awaited inside the loop: scenes are rendered one after another and their lines appear in
        // table order.
        const std::string line = co_await onWorker(work);
        if (line.empty()) continue;  // no picture: the count shows it
        info(line);
        ++produced;
    }
    co_return check(produced == int(std::size(scenes)), "rendered " + std::to_string(produced) + " frames");
}

}  // namespace kivo::SelfTest
