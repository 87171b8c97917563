#pragma once

#include <QSizeF>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "render/VideoEncoder.h"

namespace kivo {

struct EditProject;

// What the editor's export and the upload render agree on before an edit is
// built and encoded.
namespace EditorExport {

// Listed in this order; the raw values are what settings store.
enum class Codec { h264, hevc };
std::string_view rawValue(Codec codec);
std::optional<Codec> codecFromRawValue(std::string_view raw);  // exact; nothing for other text
VideoEncoder::Codec encoderCodec(Codec codec);

// One export's settings.
struct Options {
    double shortSide = 1080;  // requested short side of the canvas, in pixels
    int fps = 60;
    Codec codec = Codec::h264;
    std::optional<int64_t> bitrate;     // bits per second; VideoEncoder::bitrate when absent
    std::optional<double> maxLongSide;  // bound for the canvas's long side, in pixels

    bool operator==(const Options&) const = default;
};

// Refused before encoding: the edit shows nothing (every clip lies outside
// the recording's picture).
class NothingToExport : public std::runtime_error {
public:
    NothingToExport() : std::runtime_error("Nothing to export: the edit is empty") {}
};

// "Exports" in `library`, the library folder the application was given,
// created first (a failure is ignored: a later write into it reports it).
std::filesystem::path folder(const std::filesystem::path& library);

// "<recording's name> (edited).mp4" in `exports`. A name too long for the
// file system there, with the hidden work file the export writes beside it,
// is shortened between characters and ends in " " and 8 hex digits taken
// from the whole name, so two long names keep two exports. Asks the file system: not on the main
// thread.
std::filesystem::path fileFor(const std::filesystem::path& recording, const std::filesystem::path& exports);

// The hidden work file of an export that never finished: ".<name> (edited)-
// <ID>.mp4", the ID an upper-case UUID.
bool isLeftOverWorkFile(std::string_view fileName);
// Removes those in `exports` last written before `before` that no running
// export (of any process) holds: a killed or crashed export's. Each removal
// is logged. Blocking file work: never on the main thread.
void removeLeftOverWork(const std::filesystem::path& exports, std::filesystem::file_time_type before);
// At start: removes the left-overs of the exports folder of `library` older
// than now on the "kivo.io" queue. Main thread; returns at once.
void startRemovingLeftOverWork(const std::filesystem::path& library);

// The canvas of the project's aspect for the options' short side, the short
// side first reduced (to an even number) when the long side would pass
// maxLongSide. Whole even sides, each at least 2. The source does not bound it.
QSizeF canvasSize(const EditProject& project, QSizeF source, const Options& options);

struct UploadRender {
    Options options;
    QSizeF size;
};
// The options of an upload render for an upload profile, by its stored raw
// value ("hd720", "hd1080", "uhd4k"; anything else counts as "hd1080"), with
// the short side bounded by the source's pixels.
UploadRender uploadOptions(std::string_view profile, const EditProject& project, int sourceWidth, int sourceHeight);

}  // namespace EditorExport
}  // namespace kivo
