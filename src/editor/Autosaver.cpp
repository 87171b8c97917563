#include "editor/Autosaver.h"

#include <mutex>

#include "model/EditProject.h"
#include "platform/AtomicFile.h"
#include "platform/PlainFileError.h"
#include "platform/ProjectLock.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope autosaverLog("editor");
}  // namespace

namespace fs = std::filesystem;

struct Autosaver::Order {
    std::mutex mutex;      // held for each write; guards written
    uint64_t written = 0;  // the newest write number that reached the disk
};

namespace {

// The part of a failed write that says why, without the file's path: the
// editor's bar already says what couldn't be saved. A failure of the file
// system is told in plain words; the log keeps the system's.
std::string saveFailure(const fs::path& recording, const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error); file && file->code())
        return PlainFileError::sentence(file->code());
    std::string what = error.what();
    const std::string prefix = "Couldn't write " + EditProject::fileFor(recording).string() + ": ";
    if (what.starts_with(prefix)) return what.substr(prefix.size());
    return what;
}

}  // namespace

Autosaver::Autosaver(fs::path recording, bool keepUnsaved, std::chrono::milliseconds delay, Hooks hooks)
    : recording_(std::move(recording)),
      keepUnsaved_(keepUnsaved),
      hooks_(std::move(hooks)),
      order_(std::make_shared<Order>()),
      writes_(WorkerPool::work()) {
    timer_.setSingleShot(true);
    timer_.setInterval(delay);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { saveNow(hooks_.project()); });
}

void Autosaver::schedule() {
    timer_.start();  // restarts a pending delay
}

void Autosaver::cancel() {
    timer_.stop();
}

void Autosaver::saveNow(const EditProject& project) {
    timer_.stop();
    if (keepUnsaved_) {
        autosaverLog.error("not saving " + recording_.filename().string() +
                           ": its unreadable project.json couldn't be moved aside");
        return;
    }
    const uint64_t number = ++number_;
    ++inFlight_;
    writes_.runBeside(
        [order = order_, number, project, recording = recording_](const EditorJob::Run&) {
            Written written;
            std::lock_guard lock(order->mutex);
            if (number <= order->written) {
                written.superseded = true;  // a newer state is on disk already
                return written;
            }
            try {
                // Held while writing, so a rename, trim or trash of the
                // recording can't move the folder underneath; a recording
                // gone from its place gets no new folder under its old name.
                auto held = ProjectLock::acquire(recording);
                if (!held) throw std::runtime_error("the recording was renamed, moved or deleted");
                project.save(recording);
                order->written = number;
            } catch (const std::exception& e) {
                written.failure = saveFailure(recording, e);
                autosaverLog.error(std::string("couldn't save project: ") + e.what());
            }
            return written;
        },
        [this, number](const Outcome<Written>& outcome) {
            --inFlight_;
            const Written written = outcome.value.value_or(Written{false, "unknown error"});
            if (!written.superseded && number > reported_) {
                reported_ = number;
                error_ = written.failure;
                hooks_.saved(!written.failure);
            }
            if (inFlight_ == 0) hooks_.settled();
        });
}

bool Autosaver::isSaved() const {
    if (keepUnsaved_) return true;
    return number_ > 0 && inFlight_ == 0 && !timer_.isActive() && !error_;
}

}  // namespace kivo
