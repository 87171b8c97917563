/*
 * Builds two small synthetic takes on disk, runs each through the project, composition and encoder
 * code, and probes single pixels of the exported movie. The helpers at the top supply fixtures
 * whose geometry makes the probes predictable: every screen coordinate is multiplied by 0.9 to
 * reach the canvas. The folder is vetted and emptied first, then each variant is written, exported
 * and sampled in turn, since each step reads files the one before it left. Failed checks are
 * collected and the run goes on, while a fixture or export that cannot be made throws and ends it.
 */
#include "selftest/LayoutsCheck.h"

#include <QBuffer>
#include <QByteArray>

#include <array>
#include <chrono>
#include <set>
#include <stdexcept>

#include <qcoro/qcorotimer.h>

#include "capture/CameraTrackWriter.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/Uuid.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/VideoInfo.h"
#include "render/RenderSettings.h"
#include "selftest/FramesCheck.h"
#include "selftest/SelfTest.h"

#include "render/EditorComposition.h"
#include "render/VideoEncoder.h"
#include "render/VoiceCache.h"

namespace kivo::SelfTest {

namespace {
constexpr LogScope layoutsCheckLog("selftest layouts");
}  // namespace

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One synthetic take. The alpha flag picks the camera picture, the camera track's format and the
// set of pixel checks, so it has to agree with the shape.
struct Variant {
    const char* movie;   // screen recording in the folder
    const char* prefix;  // of exports, frames, lines and labels
    bool alpha;          // camera track with transparency
    const char* shape;   // camera style shape
};

const Variant variants[] = {{"Bubble.mp4", "bubble", false, "circle"}, {"Cutout.mp4", "cutout", true, "cutout"}};

// A moment to grab from the export. The suffix completes the PNG's name: prefix "bubble" with
// "-1.15s" gives bubble-1.15s.png.
struct Sample {
    double seconds;
    const char* suffix;
};
// The order matters, as the checks address the frames by index: 0 is shortly after the click at
// 1.0 s, 1 lies inside the full-camera stretch from 3.0 to 4.5 s, and 2 comes after it.
const Sample samples[] = {{1.15, "-1.15s"}, {3.8, "-3.8s-full"}, {5.5, "-5.5s"}};

// Everything a run leaves at the top of its folder; project folders may
// hold anything (they are ours too).
std::set<std::string> ownNames() {
    // Built from the same tables that name the outputs, so a new variant or sample is recognised
    // on the next run without a second list. Each variant adds five names: the movie, the export
    // and three PNGs.
    std::set<std::string> names;
    for (const Variant& v : variants) {
        names.insert(v.movie);
        names.insert(std::string(v.prefix) + "-out.mp4");
        for (const Sample& s : samples) names.insert(std::string(v.prefix) + s.suffix + ".png");
    }
    return names;
}

std::set<std::string> ownFolders() {
    std::set<std::string> names;
    // Only the last path component is kept, because it is compared with bare entry names; the
    // relative movie name is enough to get it.
    for (const Variant& v : variants) names.insert(ProjectFiles::folder(v.movie).filename().string());
    return names;
}

// A hidden work file the encoder leaves beside an export when it is killed.
bool isExportWorkFile(const std::string& name) {
    for (const Variant& v : variants) {
        const std::string start = "." + std::string(v.prefix) + "-out-";
        // rfind with position 0 is a prefix test, so ".bubble-out-x.mp4" matches and
        // "my.bubble-out-x.mp4" does not. The size test comes before the subtraction, which would
        // wrap around on a shorter name.
        if (name.rfind(start, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".mp4") return true;
    }
    return false;
}

[[maybe_unused]] QImage cameraPicture(bool cutout) {
    QImage picture(640, 480, QImage::Format_ARGB32_Premultiplied);
    picture.fill(cutout ? Qt::transparent : Qt::red);
    // Columns 320 to 639 turn green and the left half stays transparent, so one picture tests both
    // that the person is drawn and that the screen shows through.
    if (cutout)
        for (int y = 0; y < 480; ++y)
            for (int x = 320; x < 640; ++x) picture.setPixelColor(x, y, QColor(0, 255, 0));
    return picture;
}

// Encodes in memory; an empty array means the encoding failed, and the callers test for that.
[[maybe_unused]] QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

[[maybe_unused]] void writeBytes(const fs::path& path, const QByteArray& bytes) {
    // The length is passed explicitly because PNG data contains zero bytes, which would cut a C
    // string short.
    AtomicFile::write(path, std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The event log of a 6 s take in a 1280×800 space, matching the screen movie. The pointer rests at
// 640,400, clicks at 200,200 and goes back, so at the first sample the pointer and the click ring
// lie far apart and can be probed separately.
[[maybe_unused]] EventLog fixtureLog() {
    using Kind = EventLog::Event::Kind;
    EventLog log;
    log.version = 1;
    log.duration = 6.0;
    log.videoWidth = 1280;
    log.videoHeight = 800;
    // The solid grey movie has no pointer in it, so a dark pixel at the pointer's place has to
    // come from the render.
    log.cursorInVideo = false;
    log.cursors = std::vector<EventLog::CursorShape>{{"c1", 12, 12, 0, 0}};
    log.captureRects = {{0, 0, 0, 1280, 800}};
    auto add = [&](double t, Kind kind, std::optional<double> x, std::optional<double> y,
                   std::optional<std::string> button, std::optional<std::string> cursor) {
        EventLog::Event e;
        e.t = t;
        e.type = kind;
        e.x = x;
        e.y = y;
        e.button = std::move(button);
        e.cursor = std::move(cursor);
        log.events.push_back(std::move(e));
    };
    add(0.2, Kind::cursor, {}, {}, {}, "c1");
    add(0.5, Kind::move, 640, 400, {}, {});
    add(1.0, Kind::down, 200, 200, "left", {});
    add(1.05, Kind::up, 200, 200, "left", {});
    // Back at the centre before the 1.15 s sample, which looks for the pointer there and for the
    // ring at the click.
    add(1.1, Kind::move, 640, 400, {}, {});
    return log;
}

// An edit that keeps the mapping from screen to canvas a plain scale. Automatic zoom, padding,
// pointer smoothing and motion blur would each move or blend the pixels that the checks probe at
// fixed positions, so they are off or zero.
[[maybe_unused]] EditProject fixtureProject(const char* shape) {
    EditProject p = EditProject::make(6.0);
    p.autoZoom = false;
    p.canvas.aspect = CanvasStyle::Aspect::original;
    p.canvas.padding = 0;
    p.canvas.cornerRadius = 0;
    p.canvas.shadow = 0;
    p.cursor.size = 2.0;
    p.cursor.smoothing = 0;
    p.cursor.motionBlur = 0;
    // Fractions of the canvas: on 1152×720 the camera's centre lands at 0.15 × 1152 = 172.8 and
    // 0.8 × 720 = 576, which is where the bubble is probed.
    p.camera.x = 0.15;
    p.camera.y = 0.8;
    p.camera.size = 0.3;
    p.camera.shape = shape;
    p.camera.outline = "none";
    // The full-camera stretch; the 3.8 s sample must stay inside it and the 5.5 s one after it.
    p.cameraSegments = {{Uuid::make(), 3.0, 4.5, CameraStyle::Layout::full}};
    return p;
}

[[maybe_unused]] bool within(int v, int low, int high) {
    return v >= low && v <= high;
}

}  // namespace

std::string Rgb::text() const {
    return "(r: " + std::to_string(r) + ", g: " + std::to_string(g) + ", b: " + std::to_string(b) + ")";
}

Rgb rgb(const QImage& image, QPointF point) {
    const int x = int(point.x()), y = int(point.y());
    // The sign is tested on the unconverted point, since int(-0.5) is 0 and would pass as inside.
    // A null image returns black like any outside point, which the grey probes then reject.
    if (image.isNull() || point.x() < 0 || point.y() < 0 || x >= image.width() || y >= image.height()) return {};
    const QColor c = image.pixelColor(x, y).toRgb();
    return {int(c.redF() * 255), int(c.greenF() * 255), int(c.blueF() * 255)};
}

void prepareLayoutsFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        if (!fs::is_directory(folder, ec))
            throw std::runtime_error("The layouts check needs a folder, but " + folder.string() + " is a file.");
        const auto names = ownNames();
        const auto folders = ownFolders();
        // The whole listing is checked before anything is deleted, so a foreign entry leaves the
        // folder as it was. Folders and files are matched against separate sets: a folder named
        // Bubble.mp4 counts as foreign.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const bool ours =
                entry.is_directory() ? folders.count(name) > 0 : names.count(name) > 0 || isExportWorkFile(name);
            if (!ours)
                throw std::runtime_error("The layouts check only writes into an empty folder or one it made before; " +
                                         folder.string() + " holds \"" + name + "\". Nothing was removed.");
        }
        fs::remove_all(folder);  // only our own outputs, checked above
    }
    fs::create_directories(folder);
}

QCoro::Task<bool> layouts(fs::path folder) {
    prepareLayoutsFolder(folder);
    bool passed = true;
    // check() stands before `passed` so that it still runs and prints its line after an earlier
    // failure.
    auto record = [&](bool condition, const std::string& label) { passed = check(condition, label) && passed; };

    for (const Variant& variant : variants) {
        const std::string prefix = variant.prefix;
        const fs::path movie = folder / variant.movie;
        const fs::path project = ProjectFiles::folder(movie);
        fs::create_directories(project / ProjectFiles::cursorsFolder);

        // Fixture files: the grey screen, the camera track, the pointer
        // picture and the event log, as a take leaves them.
        co_await writeSolidVideo(movie, QSizeF(1280, 800), 6, 0.5);
        {
            // The writer lives in its own block, so it is finished and destroyed before the export
            // opens the track.
            CameraTrackWriter camera(project / ProjectFiles::cameraFile, variant.alpha);
            RecordingTiming timing;
            // The track's time zero; the frames below carry times from the same clock, so frame 0
            // at 100.0 falls on the start of the take.
            timing.start = 100.0;
            camera.setTiming(timing);
            const QImage picture = cameraPicture(variant.alpha);
            // 180 frames at 30 per second cover the 6 s of the screen movie. The short sleep
            // returns to the event loop between frames.
            for (int i = 0; i < 180; ++i) {
                camera.append(picture, 100.0 + i / 30.0);
                co_await QCoro::sleepFor(4ms);
            }
            auto finishing = camera.finish();
            // Only logged: the export still runs, and the camera probes show the loss as failed
            // checks.
            if (!co_await finishing) layoutsCheckLog.warning("the camera track of " + prefix + " has no frames");
        }
        QImage pointer(24, 24, QImage::Format_ARGB32);
        if (pointer.isNull()) throw std::runtime_error("The pointer picture could not be made.");
        pointer.fill(QColor(0, 0, 0));
        const QByteArray pointerPng = pngOf(pointer);
        if (pointerPng.isEmpty()) throw std::runtime_error("The pointer picture could not be encoded as PNG.");
        writeBytes(project / ProjectFiles::cursorsFolder / "c1.png", pointerPng);
        const EventLog log = fixtureLog();
        log.save(project / ProjectFiles::eventsFile);
        const EditProject edit = fixtureProject(variant.shape);

        // Export, as the editor does.
        auto reading = VideoInfo::load(movie);
        const VideoInfo facts = co_await reading;
        const QSizeF source(facts.width, facts.height);
        auto voice = VoiceCache::prepareVoice(movie, edit.voice, log);
        co_await voice;
        // The short side becomes 720, so 1280×800 is scaled by 720 / 800 = 0.9 to 1152×720. The
        // probe positions below all assume this size.
        const CanvasStyle::Size first = edit.canvas.size(720, source.width(), source.height());
        const double shortSide = std::min(first.width, first.height);
        // Everything is captured by value, so the pool thread works on its own copies and not on
        // the coroutine's variables.
        auto snapshotWork = [movie, log, edit, shortSide, source, duration = facts.duration] {
            return RenderSnapshot::make(edit, &log, shortSide, source, duration, RenderAssets::load(movie, &log));
        };
        const std::shared_ptr<const RenderSnapshot> snapshot = co_await onWorker(snapshotWork);
        auto settings = std::make_shared<RenderSettings>(snapshot);
        const QSizeF canvas = snapshot->canvas;
        auto building = EditorComposition::make(movie, edit, log, settings, 30);
        const EditorComposition composition = co_await building;
        const fs::path exported = folder / (prefix + "-out.mp4");
        auto encoding =
            VideoEncoder::encode(composition, canvas, VideoEncoder::bitrate(canvas, 30, VideoEncoder::Codec::h264),
                                 VideoEncoder::Codec::h264, exported, [](double) {});
        co_await encoding;

        // Samples.
        auto readingOut = VideoInfo::load(exported);
        const VideoInfo out = co_await readingOut;
        std::array<QImage, std::size(samples)> frames;
        for (size_t i = 0; i < std::size(samples); ++i) {
            const Sample sample = samples[i];
            // Copies again, for the pool thread; the frame comes back as the result and is stored
            // in the slot of its sample.
            auto grab = [exported, sample, png = folder / (prefix + sample.suffix + ".png")] {
                QImage frame = FrameGrabber::image(exported, MediaTime::fromSeconds(sample.seconds, 600), QSize(),
                                                   MediaTime(0, 600));
                const QByteArray bytes = pngOf(frame);
                if (!bytes.isEmpty()) writeBytes(png, bytes);  // no PNG: the picture is still probed
                return frame;
            };
            frames[i] = co_await onWorker(grab);
        }
        const QImage& early = frames[0];
        // The pointer's 640,400 becomes 576,360 on the canvas; the probe sits 6 pixels further
        // right and down, inside the black picture.
        const Rgb cursor = rgb(early, {582, 366});
        const Rgb fullCentre = rgb(frames[1], {576, 360});
        const Rgb lateCentre = rgb(frames[2], {576, 360});
        // The click at 200,200 lands at 180,180. Every second pixel of the 40-pixel square around
        // it is tried, and one yellowish pixel is enough, so the ring's exact radius does not
        // matter.
        bool ring = false;
        for (int x = 160; x < 200; x += 2)
            for (int y = 160; y < 200; y += 2) {
                const Rgb c = rgb(early, QPointF(x, y));
                ring = ring || (c.r >= 181 && c.g >= 151 && c.b < 110);
            }
        info("  " + prefix + ": " + std::to_string(out.width) + "×" + std::to_string(out.height) + ", cursor " +
             cursor.text() + ", full-camera center " + fullCentre.text() + ", after " + lateCentre.text());

        record(out.width == 1152 && out.height == 720, prefix + ": canvas 1152×720");
        record(cursor.r < 60 && cursor.g < 60 && cursor.b < 60, prefix + ": cursor drawn where the pointer was");
        // Mid grey is 128; the band from 101 to 159 leaves room for colour conversion and lossy
        // encoding. The point is clear of the pointer, the click and the camera.
        record(within(rgb(early, {900, 100}).r, 101, 159), prefix + ": screen elsewhere untouched");
        record(ring, prefix + ": click ring drawn");
        // Red close to green tells the grey screen from a red or green camera still covering the
        // centre.
        record(within(lateCentre.r, 101, 159) && std::abs(lateCentre.r - lateCentre.g) < 20,
               prefix + ": bubble layout after the full-camera stretch");

        if (!variant.alpha) {
            const Rgb centre = rgb(early, {172.8, 576});
            info("  bubble center " + centre.text());
            record(centre.r >= 181 && centre.g < 80, "bubble: camera drawn in the bubble");
            record(fullCentre.r >= 181 && fullCentre.g < 80, "bubble: full camera fills the canvas");
            // 120 pixels right of the camera's centre (172.8 + 120); the camera's red there would
            // reach 181 or more.
            record(rgb(early, {292.8, 576}).r < 160, "bubble: round, not square (outside the circle is screen)");
        } else {
            const Rgb left = rgb(early, {67, 576});
            const Rgb right = rgb(early, {307, 576});
            info("  cutout bubble: left " + left.text() + ", right " + right.text());
            record(within(left.r, 101, 159) && std::abs(left.r - left.g) < 20,
                   "cutout: transparent part shows the screen");
            record(right.g >= 181 && right.r < 80, "cutout: the person (green) is drawn");
            // Probed at 800 and not at the centre, 576, because the picture's transparent and
            // green halves meet in the middle.
            const Rgb full = rgb(frames[1], {800, 360});
            record(full.g >= 181 && full.r < 80, "cutout: full camera fills the canvas");
        }
    }
    co_return passed;
}

}  // namespace kivo::SelfTest
