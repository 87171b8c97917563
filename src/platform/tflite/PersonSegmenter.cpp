/*
 * Finds the segmentation model on disk and builds the tflite segmenter from it. A path in the
 * environment decides alone; otherwise the first regular file among the candidate folders wins.
 * make() turns an empty result into a SegmentationError that tells the user how to install the
 * model.
 */
#include "platform/PersonSegmenter.h"

#include <QStandardPaths>

#include <cstdlib>
#include <vector>

#include "platform/Folders.h"

#include "platform/tflite/TfliteSegmenter.h"

namespace kivo {

namespace {
constexpr const char* modelFileName = "selfie_segmentation.tflite";
}

std::optional<std::filesystem::path> PersonSegmenter::modelPath() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An empty variable counts as unset.
    if (const char* env = std::getenv("KIVO_SEGMENTATION_MODEL"); env && *env) {
        fs::path p(env);
        if (fs::is_regular_file(p, ec)) return p;
        // No fallback here: a mistyped path is reported as missing rather than replaced by another
        // model.
        return std::nullopt;
    }
    std::vector<fs::path> candidates;
    // Beside the installed program: <bin>/models or <prefix>/share/kivo/models.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
        candidates.push_back(program.parent_path() / "models" / modelFileName);
        // A program at /opt/kivo/bin/kivo looks in /opt/kivo/share/kivo/models.
        candidates.push_back(program.parent_path().parent_path() / "share" / "kivo" / "models" / modelFileName);
    }
    // The user's and the system's data folders.
    candidates.push_back(Folders::appSupport() / "models" / modelFileName);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates.push_back(fs::path(folder.toStdString()) / "kivo" / "models" / modelFileName);
    // A build run from its source tree, where deps/install.sh puts the model.
    candidates.push_back(fs::path(KIVO_SOURCE_DIR) / "deps" / "models" / modelFileName);
    for (const fs::path& candidate : candidates) {
        // With the error code overload, a folder that can't be examined counts as no match instead
        // of throwing.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::unique_ptr<PersonSegmenter> PersonSegmenter::make() {
    auto path = modelPath();
    if (!path) {
        // Only an explicit path is named in the message, since the default search has many places.
        const char* env = std::getenv("KIVO_SEGMENTATION_MODEL");
        std::string where = env && *env ? std::string(" at ") + env : std::string();
        throw SegmentationError(std::string("The person segmentation model (") + modelFileName + ") is missing" +
                                where + "; run deps/install.sh to install it.");
    }
    return std::make_unique<tflite::TfliteSegmenter>(*path);
}

}  // namespace kivo
