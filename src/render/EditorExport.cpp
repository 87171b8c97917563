/*
 * Settles where an edited movie is written, how large its picture is and which encoding values an
 * upload gets, and clears away work files that unfinished exports left. The naming and the
 * clean-up depend on each other: the clean-up recognises a work file by the same " (edited)" text
 * that ends an export's name. Upload choices pass through the same canvas sizing as other options.
 * Nothing is kept between calls; the clean-up alone is queued, with its cut-off time fixed
 * beforehand.
 */
#include "render/EditorExport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "model/EditProject.h"
#include "platform/FileNames.h"
#include "platform/Folders.h"
#include "platform/HeldFile.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/media/MovieEncoder.h"

namespace kivo::EditorExport {

namespace {
constexpr LogScope exportLog("export");
}  // namespace

std::string_view rawValue(Codec codec) {
    return codec == Codec::hevc ? "hevc" : "h264";
}

// The inverse of rawValue, so both change together. The match is exact: "HEVC" or an empty string
// gives nullopt.
std::optional<Codec> codecFromRawValue(std::string_view raw) {
    if (raw == "h264") return Codec::h264;
    if (raw == "hevc") return Codec::hevc;
    return std::nullopt;
}

VideoEncoder::Codec encoderCodec(Codec codec) {
    return codec == Codec::hevc ? VideoEncoder::Codec::hevc : VideoEncoder::Codec::h264;
}

std::filesystem::path folder(const std::filesystem::path& library) {
    std::filesystem::path exports = library / "Exports";
    Folders::ensure(exports);
    return exports;
}

namespace {
// isLeftOverWorkFile spells out " (edited)" again in its marker; a change here has to be made
// there too.
constexpr std::string_view fileEnding = " (edited).mp4";
// The library keeps recordings' names short enough for this.
static_assert(fileEnding.size() + MovieEncoder::workFileExtraBytes == FileNames::recordingNameEndingBytes);
}  // namespace

std::filesystem::path fileFor(const std::filesystem::path& recording, const std::filesystem::path& exports) {
    const std::size_t limit = FileNames::maxBytes(exports);
    // Counted in bytes, not characters. The reserve covers the work file's longer name as well as
    // the finished one; the min stops the unsigned subtraction from wrapping when the limit is
    // below the reserve.
    const std::size_t room = limit - std::min(limit, FileNames::recordingNameEndingBytes);
    const std::string name = recording.stem().string();
    if (name.size() <= room) return exports / (name + std::string(fileEnding));
    // Two long names alike in their first bytes would share one export and
    // the second would replace the first: a shortened name ends in a tag
    // taken from the whole name.
    std::uint32_t hash = 2166136261u;  // FNV-1a
    // Without the cast, a signed char above 127 would sign-extend and alter the hash's upper bits,
    // giving a different tag where char is unsigned.
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    // A space, eight hex digits and the terminator: ten bytes, nine of them in the name.
    char tag[10];
    std::snprintf(tag, sizeof tag, " %08X", static_cast<unsigned>(hash));
    const std::size_t tagBytes = sizeof tag - 1;
    return exports / (FileNames::shortened(name, room - std::min(room, tagBytes)) + tag + std::string(fileEnding));
}

bool isLeftOverWorkFile(std::string_view name) {
    constexpr std::string_view marker = " (edited)-", extension = ".mp4";
    constexpr size_t idLength = 36;
    // At least 2 + 10 + 36 + 4 = 52 bytes: the dot, one character of a name, then the fixed parts.
    // Checked first, so the substr arithmetic below cannot wrap.
    if (name.size() < 2 + marker.size() + idLength + extension.size()) return false;
    if (name.front() != '.' || !name.ends_with(extension)) return false;
    std::string_view rest = name.substr(0, name.size() - extension.size());
    std::string_view id = rest.substr(rest.size() - idLength);
    if (!rest.substr(0, rest.size() - idLength).ends_with(marker)) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        // Groups of 8-4-4-4-12 with upper-case digits; an id in lower case is not matched.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

void removeLeftOverWork(const std::filesystem::path& exports, std::filesystem::file_time_type before) {
    namespace fs = std::filesystem;
    std::error_code listing;
    // No exports folder yet: nothing was ever exported.
    for (fs::directory_iterator it(exports, listing), end; !listing && it != end; it.increment(listing)) {
        const std::string name = it->path().filename().string();
        std::error_code error;
        if (!isLeftOverWorkFile(name) || !it->is_regular_file(error)) continue;
        const auto written = it->last_write_time(error);
        // A file stamped exactly at the cut-off counts as new and stays, as does one whose time
        // can't be read.
        if (error || written >= before) continue;
        // An export still running (in a KIVO that is quitting, say) holds
        // its work file, whenever it last wrote to it.
        if (HeldFile::removeIfAbandoned(it->path())) exportLog.info("removed the unfinished work file " + name);
    }
}

void startRemovingLeftOverWork(const std::filesystem::path& library) {
    // Taken now, on the main thread: an export started after this writes a
    // newer file and is left alone.
    const auto before = std::filesystem::file_time_type::clock::now();
    // The path is built and captured by value, since the caller's library may be gone when the
    // queue runs this.
    SerialQueue::io().post([before, exports = library / "Exports"] { removeLeftOverWork(exports, before); });
}

QSizeF canvasSize(const EditProject& project, QSizeF source, const Options& options) {
    double shortSide = options.shortSide;
    if (options.maxLongSide) {
        CanvasStyle::Size first = project.canvas.size(shortSide, source.width(), source.height());
        double longSide = std::max(first.width, first.height);
        // Scales the short side by the overshoot, then rounds down to an even number: a first size
        // of 2560 x 1080 under a cap of 1920 gives 810. The size is then asked for again, so the
        // canvas works out the other side.
        if (longSide > *options.maxLongSide)
            shortSide = 2 * std::floor(shortSide * *options.maxLongSide / longSide * 0.5);
    }
    CanvasStyle::Size size = project.canvas.size(shortSide, source.width(), source.height());
    return QSizeF(size.width, size.height);
}

UploadRender uploadOptions(std::string_view profile, const EditProject& project, int sourceWidth, int sourceHeight) {
    struct Row {
        double shortCap, longCap;
        int fps;
        int64_t bitrate;
    };
    // An unknown profile falls through to the 1080 row.
    Row row = profile == "hd720"   ? Row{720, 1280, 30, 1'000'000}
              : profile == "uhd4k" ? Row{2160, 3840, 60, 18'000'000}
                                   : Row{1080, 1920, 60, 6'000'000};
    int m = std::min(sourceWidth, sourceHeight);
    // The row only caps the short side, so a small source isn't enlarged: 1280 x 720 under "uhd4k"
    // stays at 720 but keeps that row's fps and bitrate. Sources under 2 pixels, zero included,
    // give 2.
    double shortSide = m < 2 ? 2 : std::min(double(m), row.shortCap);
    Options options{shortSide, row.fps, Codec::h264, row.bitrate, row.longCap};
    return {options, canvasSize(project, QSizeF(sourceWidth, sourceHeight), options)};
}

}  // namespace kivo::EditorExport
