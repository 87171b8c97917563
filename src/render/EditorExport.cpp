#include "render/EditorExport.h"

#include <algorithm>
#include <cmath>

#include "model/EditProject.h"
#include "platform/Folders.h"

namespace kivo::EditorExport {

std::string_view rawValue(Codec codec) {
    return codec == Codec::hevc ? "hevc" : "h264";
}

std::optional<Codec> codecFromRawValue(std::string_view raw) {
    if (raw == "h264") return Codec::h264;
    if (raw == "hevc") return Codec::hevc;
    return std::nullopt;
}

VideoEncoder::Codec encoderCodec(Codec codec) {
    return codec == Codec::hevc ? VideoEncoder::Codec::hevc : VideoEncoder::Codec::h264;
}

std::filesystem::path folder() {
    std::filesystem::path exports = Folders::library() / "Exports";
    Folders::ensure(exports);
    return exports;
}

QSizeF canvasSize(const EditProject& project, QSizeF source, const Options& options) {
    double shortSide = options.shortSide;
    if (options.maxLongSide) {
        CanvasStyle::Size first = project.canvas.size(shortSide, source.width(), source.height());
        double longSide = std::max(first.width, first.height);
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
    Row row = profile == "hd720"   ? Row{720, 1280, 30, 1'000'000}
              : profile == "uhd4k" ? Row{2160, 3840, 60, 18'000'000}
                                   : Row{1080, 1920, 60, 6'000'000};
    int m = std::min(sourceWidth, sourceHeight);
    double shortSide = m < 2 ? 2 : std::min(double(m), row.shortCap);
    Options options{shortSide, row.fps, Codec::h264, row.bitrate, row.longCap};
    return {options, canvasSize(project, QSizeF(sourceWidth, sourceHeight), options)};
}

}  // namespace kivo::EditorExport
