/*
 * Runs one encode on the calling thread, with a second thread for the sound when there is any.
 * encode() claims a work file, starts a writer on it and feeds it pictures here while the other
 * thread feeds it sound. Trouble on either side goes through one shared error slot and cancels the
 * source, so both pulls end. After the join the outcome is settled in a fixed order: a stop
 * request, the first error, the writer's closing, then the rename.
 */
#include "platform/media/MovieEncoder.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/HeldFile.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/ThisThread.h"
#include "platform/Uuid.h"
#include "platform/media/MovieEndedEarly.h"

namespace kivo {

namespace {
constexpr LogScope encoderLog("movie encoder");
}  // namespace

namespace {

// Never throws on a failed removal, so it can run inside a catch block without replacing the error
// being handled. A file that is already gone is no error and logs nothing.
void removeQuietly(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) encoderLog.warning(file.filename().string() + " not removed (" + error.message() + ")");
}

// The result becomes the message of a new writerFailed, so an error already of that kind gives
// only its message() here. The fallback is for thrown objects that are not standard exceptions.
std::string describe(const std::exception_ptr& error, const std::string& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const RecorderError& e) {
        return e.kind() == RecorderError::Kind::writerFailed ? e.message() : e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return fallback;
    }
}

}  // namespace

std::filesystem::path MovieEncoder::workFile(const std::filesystem::path& url) {
    return url.parent_path() / ("." + url.stem().string() + "-" + Uuid::make() + url.extension().string());
}

void MovieEncoder::encode(Source& source, Job job) {
    const std::stop_token stop = job.stop;
    // Zero, for a movie of unknown length, turns off the reports per picture and avoids a division
    // by zero; the final 1.0 is still sent.
    const double seconds = job.duration.isValid() ? job.duration.seconds() : 0;
    const std::filesystem::path destination = job.settings.url;
    // Held until it is renamed into place or removed, so that a clean-up of
    // leftovers (the next launch's, while this one still finishes) keeps it.
    std::filesystem::path work;
    std::optional<HeldFile> held;
    // Each round tries a name with a new ID until a file is held; a system error ends the attempts
    // at once.
    while (!held) {
        work = workFile(destination);
        try {
            held = HeldFile::create(work);
        } catch (const std::system_error& e) {
            throw RecorderError::writerFailed(e.code().message());
        }
    }
    job.settings.url = work;
    job.settings.realTime = false;
    // With no sound to come, the writer must not be given tracks that would never be fed.
    if (!source.hasAudio()) job.settings.audioTracks.clear();
    const bool hasAudio = !job.settings.audioTracks.empty();

    MovieWriter writer(job.settings);
    try {
        writer.start();
    } catch (...) {
        removeQuietly(work);
        throw;
    }
    writer.startSession(MediaTime::zero());

    // Ends both pulls within a picture: they give nothing from now on.
    std::stop_callback onStop(stop, [&source] { source.cancel(); });

    std::mutex errorMutex;  // guards readError
    std::exception_ptr readError;
    // Only the first error is kept, because the cancel that follows can make the other pull fail
    // too. That cancel also lets the join below finish when the other side is still pulling.
    auto fail = [&](std::exception_ptr error) {
        {
            std::lock_guard lock(errorMutex);
            if (!readError) readError = std::move(error);
        }
        source.cancel();
    };
    auto refused = [&] {
        return std::make_exception_ptr(
            RecorderError::writerFailed(writer.error().empty() ? job.failure : writer.error()));
    };

    // Pictures and sound are pulled side by side; appends wait for room, so
    // each pump holds about one sample at a time.
    std::thread audioPump;
    if (hasAudio) {
        audioPump = std::thread([&] {
            ThisThread::name("kivo.pump.audio");
            try {
                source.pumpAudio([&](AudioBuffer buffer) {
                    // A stop ends the pump without recording an error, so it isn't mistaken for a
                    // refusal by the writer.
                    if (stop.stop_requested()) return false;
                    if (writer.appendAudio(0, std::move(buffer))) return true;
                    fail(refused());
                    return false;
                });
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is carried
                // over in readError.
                fail(std::current_exception());
            }
        });
    }
    try {
        while (!stop.stop_requested()) {
            auto frame = source.nextVideoFrame();
            if (!frame) break;
            // Read before the frame is moved into the writer, since progress needs it afterwards.
            const MediaTime t = frame->time;
            if (!writer.appendVideo(std::move(*frame))) {
                fail(refused());
                break;
            }
            // At 3 s of a 12 s movie this reports 0.25; at 12 s it reports 0.99, as closing and
            // renaming are still ahead.
            if (job.progress && seconds > 0) job.progress(std::min(t.seconds() / seconds, 0.99));
        }
    } catch (...) {
        // Caught here so that the join below is reached: destroying a thread that is still
        // joinable ends the process.
        fail(std::current_exception());
    }
    // From here on no other thread writes readError or appends, so it is read without the mutex
    // and the writer can be cancelled or finished.
    if (audioPump.joinable()) audioPump.join();

    if (stop.stop_requested() || readError) {
        writer.cancel();
        removeQuietly(work);
        // The stop is checked before the error, so a pull that failed while being cancelled still
        // counts as a cancel.
        if (stop.stop_requested()) throw EncodeCancelled();
        // A source cut short is the movie's fault, not the writer's: it keeps
        // its own sentence, naming the movie and where it stopped.
        try {
            std::rethrow_exception(readError);
        } catch (const MovieEndedEarly&) {
            throw;
        } catch (...) {
        }
        throw RecorderError::writerFailed(describe(readError, job.failure));
    }
    try {
        // get() blocks until the file is closed and rethrows what went wrong there.
        writer.finish(job.duration).get();
    } catch (const RecorderError&) {
        removeQuietly(work);
        throw;
    } catch (const std::exception& e) {
        removeQuietly(work);
        throw RecorderError::writerFailed(e.what());
    }
    // Finishing can return without an exception and still not have completed, so the status is
    // checked as well.
    if (writer.status() != MovieWriter::Status::completed) {
        removeQuietly(work);
        throw RecorderError::writerFailed(writer.error().empty() ? job.failure : writer.error());
    }
    // The last look at the stop token: one that arrives during the rename no longer undoes the
    // encode.
    if (stop.stop_requested()) {
        removeQuietly(work);
        throw EncodeCancelled();
    }
    std::error_code error;
    std::filesystem::rename(work, destination, error);
    if (error) {
        removeQuietly(work);
        throw RecorderError::writerFailed("the finished file couldn't be put in place (" + error.message() + ")");
    }
    if (job.progress) job.progress(1.0);
}

}  // namespace kivo
