#include "platform/media/WorkMovie.h"

#include <stdio.h>

#include <optional>
#include <string_view>
#include <system_error>

#include "platform/DurableFiles.h"
#include "platform/HeldFile.h"
#include "platform/Log.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/Uuid.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"

namespace kivo::WorkMovie {

namespace {
constexpr LogScope finalizeLog("finalize");
}  // namespace

namespace fs = std::filesystem;

namespace {

// The export target, created and held for as long as the finalisation runs,
// so that a recovery pass (here or in another process) tells it from one a
// killed process left.
class HeldTarget {
public:
    explicit HeldTarget(const fs::path& folder) {
        while (!held_) {
            path_ = folder / (".finalizing-" + Uuid::make() + ".mp4");
            try {
                // Nothing when a recovery pass took it for a leftover between
                // its creation and the lock: then begin again under a new name.
                held_ = HeldFile::create(path_);
            } catch (const std::system_error& e) {
                throw RecorderError::writerFailed(e.code().message());
            }
        }
    }

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    std::optional<HeldFile> held_;
};

}  // namespace

fs::path pathFor(const fs::path& final) {
    return final.parent_path() / ("." + final.stem().string() + ".recording.mov");
}

QCoro::Task<void> finalize(fs::path work, fs::path final, bool keepWork) {
    SerialQueue worker("kivo.finalize");
    auto exporting = worker.run([work, final, keepWork] { finalizeNow(work, final, keepWork); });
    co_await exporting;
}

void finalizeNow(const fs::path& work, const fs::path& final, bool keepWork) {
    try {
        MediaAsset::open(work);
    } catch (const MediaError&) {
        throw RecorderError::writerFailed("couldn't prepare the recording");
    }
    std::string failure;
    std::exception_ptr error;
    bool taken = false;  // the final name holds another file
    try {
        const HeldTarget target(final.parent_path());
        try {
            Remuxer::remux(work, target.path());
            // The final movie is whole on the disk, under its name, before
            // the work movie goes: whenever the process or the machine
            // stops, one of the two holds the take.
            if (!DurableFiles::syncToDisk(target.path()))
                finalizeLog.warning(target.path().filename().string() + " not synced to disk");
            // Whatever holds the final name is another recording: never replaced.
            std::error_code renaming;
            if (DurableFiles::renameNoReplace(target.path(), final, renaming)) {
                if (!DurableFiles::syncToDisk(final.parent_path(), true))
                    finalizeLog.warning("the folder of " + final.filename().string() + " not synced to disk");
                std::error_code ignored;
                fs::remove(work, ignored);
                return;
            }
            failure = renaming.message();
            taken = renaming == std::errc::file_exists;
            error = std::make_exception_ptr(RecorderError::writerFailed(failure));
        } catch (const std::exception& e) {
            failure = e.what();
            error = std::current_exception();
        }
        std::error_code ignored;
        fs::remove(target.path(), ignored);
    } catch (const std::exception& e) {
        failure = e.what();
        error = std::current_exception();
    }
    fs::path kept = work;
    if (!keepWork) {
        kept = final;
        kept.replace_extension("mov");
        std::error_code keeping;
        if (!DurableFiles::renameNoReplace(work, kept, keeping)) kept = work;
    }
    finalizeLog.error("to mp4 failed (" + failure + "); kept " + kept.filename().string());
    if (taken) {
        // "File exists" alone leaves the user looking for the take.
        std::string sentence = "a file named \"" + final.filename().string() + "\" is already there";
        if (kept != work) sentence += "; the recording is kept as \"" + kept.filename().string() + "\"";
        throw RecorderError::writerFailed(sentence);
    }
    std::rethrow_exception(error);
}

bool isFinishedAs(const fs::path& work, const fs::path& final) {
    return Remuxer::isCopyOf(final, work);
}

bool holdsNoSamples(const fs::path& work) {
    return Remuxer::copiesNothing(work);
}

bool isExportTargetName(const std::string& fileName) {
    // ".finalizing-", an upper-case UUID, ".mp4". Checked by hand: the
    // launch's recovery asks first, and a regular expression costs a
    // noticeable part of a millisecond to build.
    constexpr std::string_view prefix = ".finalizing-", uuid = "........-....-....-....-............", suffix = ".mp4";
    const std::string_view name = fileName;
    if (name.size() != prefix.size() + uuid.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (size_t i = 0; i < uuid.size(); ++i) {
        const char c = name[prefix.size() + i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (uuid[i] == '-' ? c != '-' : !hex) return false;
    }
    return true;
}

bool removeAbandonedTarget(const fs::path& target) {
    // Held by a running finalisation: not a leftover.
    return isExportTargetName(target.filename().string()) && HeldFile::removeIfAbandoned(target);
}

}  // namespace kivo::WorkMovie
