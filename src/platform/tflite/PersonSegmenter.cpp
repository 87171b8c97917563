#include "platform/PersonSegmenter.h"

#include <QStandardPaths>

#include <cstdlib>

#include "platform/tflite/TfliteSegmenter.h"

namespace kivo {

namespace {
constexpr const char* modelFileName = "selfie_segmentation.tflite";
}

std::optional<std::filesystem::path> PersonSegmenter::modelPath() {
    std::error_code ec;
    if (const char* env = std::getenv("KIVO_SEGMENTATION_MODEL"); env && *env) {
        std::filesystem::path p(env);
        if (std::filesystem::is_regular_file(p, ec)) return p;
        return std::nullopt;
    }
    std::filesystem::path inSource = std::filesystem::path(KIVO_SOURCE_DIR) / "deps" / "models" / modelFileName;
    if (std::filesystem::is_regular_file(inSource, ec)) return inSource;
    QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                               QStringLiteral("kivo/models/") + QString::fromUtf8(modelFileName));
    if (!installed.isEmpty()) return std::filesystem::path(installed.toStdString());
    return std::nullopt;
}

std::unique_ptr<PersonSegmenter> PersonSegmenter::make() {
    auto path = modelPath();
    if (!path) {
        const char* env = std::getenv("KIVO_SEGMENTATION_MODEL");
        std::string where = env && *env ? std::string(" at ") + env : std::string();
        throw SegmentationError(std::string("The person segmentation model (") + modelFileName + ") is missing" +
                                where + "; run deps/install.sh to install it.");
    }
    return std::make_unique<tflite::TfliteSegmenter>(*path);
}

}  // namespace kivo
