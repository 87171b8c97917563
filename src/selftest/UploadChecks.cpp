/*
 * Checks the way from a finished recording to a shared link in three groups: the transcoded upload
 * copies, the speech analysis, and the whole upload queue. The first two work on a given movie
 * without signing in. The pipeline group signs in through the account wrapper, places a copy of
 * the movie in the test library, queues it and polls the record until it reaches a final state.
 * The figures and record fields are printed along the way, so a failed run can be read from its
 * output.
 */
#include "selftest/UploadChecks.h"

#include <qcoro/qcorotimer.h>
#include <QCoro/QCoroFuture>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "cloud/AuthService.h"
#include "cloud/Backend.h"
#include "cloud/Intelligence.h"
#include "cloud/Transcoder.h"
#include "cloud/UploadManager.h"
#include "cloud/UploadRenderer.h"
#include "cloud/UploadStore.h"
#include "library/LibraryStore.h"
#include "platform/BackendConfig.h"
#include "platform/Clipboard.h"
#include "platform/Keychain.h"
#include "platform/NetworkWatch.h"
#include "platform/TestMode.h"
#include "platform/media/VideoInfo.h"
#include "platform/net/HttpClient.h"
#include "selftest/AccountSession.h"
#include "selftest/SelfTest.h"
#include "selftest/TusCheck.h"

namespace kivo::SelfTest {

namespace fs = std::filesystem;

namespace {

// Decimal megabytes, so 30,000,000 bytes are 30 MB.
double megabytes(int64_t bytes) {
    return double(bytes) / 1'000'000.0;
}
double perMinute(int64_t bytes, double seconds) {
    // 30 MB over 90 seconds give 20 MB per minute. A length of zero gives 0 instead of a division
    // by zero.
    return seconds > 0 ? megabytes(bytes) / seconds * 60 : 0;
}

// Within the first 64 KiB, "moov" occurs and comes before any "mdat".
bool indexFirst(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("couldn't open " + file.string());
    std::string head(65536, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // A file shorter than 64 KiB ends the read early, and gcount() tells how much really arrived.
    // Without the cut the rest would be zero bytes.
    head.resize(size_t(in.gcount()));
    // A plain search for the four letters, not a walk through the boxes of the file.
    const auto moov = head.find("moov"), mdat = head.find("mdat");
    // An index at 36 with no media data in the head passes. A head without an index fails, even
    // when it has no media data either.
    return moov != std::string::npos && (mdat == std::string::npos || moov < mdat);
}

}  // namespace

QCoro::Task<bool> transcode(std::string video, std::string folder) {
    fs::create_directories(folder);
    const fs::path source = video;
    auto loadingSource = VideoInfo::load(source);
    // The master's size and length are read once and serve as the reference for every profile.
    const VideoInfo master = co_await loadingSource;
    info(format("master: %dx%d, %.1f s, %.1f MB (%.1f MB/min)", master.width, master.height, master.duration,
                megabytes(master.bytes), perMinute(master.bytes, master.duration)));
    bool ok = true;
    for (UploadProfile profile : UploadProfiles::all) {
        const std::string label(UploadProfiles::label(profile));
        const fs::path out = fs::path(folder) / ("upload-" + std::string(UploadProfiles::rawValue(profile)) + ".mp4");
        const auto started = std::chrono::steady_clock::now();
        auto transcoding = Transcoder::transcode(source, out, profile, [](double) {});
        co_await transcoding;
        auto loadingCopy = VideoInfo::load(out);
        const VideoInfo copy = co_await loadingCopy;
        // The time includes reading the copy's properties, not just the transcoding.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        info(format("%s: %dx%d, %.1f s, %.1f MB (%.1f MB/min), took %.1f s", label.c_str(), copy.width, copy.height,
                    copy.duration, megabytes(copy.bytes), perMinute(copy.bytes, copy.duration), took));
        // The longer side counts whatever the orientation, so a 1080x1920 portrait movie is judged
        // by 1920. Each check comes before "&& ok", so all of them print for each profile.
        ok = check(std::max(copy.width, copy.height) <= UploadProfiles::box(profile).longSide,
                   label + ": long side within limit") &&
             ok;
        // The copy may differ from the master by less than a tenth of a second.
        ok = check(std::abs(copy.duration - master.duration) < 0.1, label + ": same duration") && ok;
        ok = check(indexFirst(out), label + ": moov before mdat (faststart)") && ok;
    }
    co_return ok;
}

QCoro::Task<bool> transcribe(std::string video) {
    const auto started = std::chrono::steady_clock::now();
    auto analysis = Intelligence::analyze(video);
    const Insights insights = co_await std::move(analysis);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    info("took " + std::to_string(int64_t(took)) + "s");
    info("transcript: " + insights.transcript.value_or("-"));
    info("title: " + insights.title.value_or("-"));
    info("summary: " + insights.summary.value_or("-"));
    info(insights.captionsVTT ? Captions::prefix(*insights.captionsVTT, 600) : std::string("no captions"));
    // Only the transcript decides the result. A missing title, summary or captions shows in the
    // output but does not fail the group.
    co_return insights.transcript.has_value();
}

namespace {

// Puts the record on one line, with "-" for each absent optional field.
std::string dump(const UploadRecord& r) {
    auto text = [](const std::optional<std::string>& v) { return v.value_or("-"); };
    return "state=" + std::string(UploadRecord::rawValue(r.state)) + " videoID=" + text(r.videoID) +
           " slug=" + text(r.slug) + " ownerID=" + text(r.ownerID) + " progress=" + fraction(r.progress) +
           " tusURL=" + text(r.tusURL) + " tusFile=" + text(r.tusFile) + " error=" + text(r.error) +
           " transient=" + (r.transient ? "true" : "false") + " sourceFile=" + text(r.sourceFile) +
           " attempts=" + std::to_string(r.attempts);
}

QCoro::Task<bool> pipelineChecks(AccountServices& s, fs::path video) {
    const fs::path library = LibraryStore::defaultFolder();
    fs::create_directories(library);
    const fs::path copy = library / video.filename();
    std::error_code ignored;
    // copy_file throws when the target exists, so a copy left by an earlier run has to go first.
    // If it cannot be removed, the error surfaces in the copying instead.
    fs::remove(copy, ignored);
    fs::copy_file(video, copy);  // throws

    UploadManager::Environment environment;
    environment.http = &s.http;
    environment.auth = &s.auth;
    environment.config = s.config;
    environment.standard = &s.settings.standard();
    environment.defaults = &s.settings.defaults();
    environment.storeFile = UploadStore::defaultFile();
    environment.cacheFolder = UploadStore::defaultCacheFolder();
    environment.libraryFolder = library;
    environment.network = makeNetworkWatch();
    environment.copyToClipboard = [](const std::string& link) { Clipboard::setText(link); };
    environment.renderer = new UploadRenderer;  // kept, like the queue
    // Kept for the rest of the process, like the account services.
    auto* queue = new UploadManager(std::move(environment));
    // Shared with the callback, because the queue outlives this coroutine and may still call it
    // after the return.
    auto reported = std::make_shared<std::optional<std::string>>();
    // Set before the recording is queued, so an early link is not missed.
    queue->onLinkReady = [reported](const std::string& link) { *reported = link; };
    // The key comes from the copy in the library, which is the file that gets queued, not from the
    // movie passed in.
    const std::string key = UploadManager::keyFor(copy);
    queue->enqueue(copy, true);
    const auto started = std::chrono::steady_clock::now();

    std::optional<UploadRecord::State> printed;
    UploadRecord last;
    while (true) {
        // Sleeping hands control back to the event loop between two looks at the record.
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(250));
        co_await pause;
        // The queue reads uploads.json on a worker and queues the copy after it.
        if (!queue->loaded()) continue;
        // Looked up again on each pass, so the state is current. Once the queue has loaded, a
        // missing record ends the group as a failure.
        const auto r = queue->record(key);
        if (!r) {
            check(false, "record exists");
            co_return false;
        }
        last = *r;
        // Prints a line only when the state differs from the last one printed. States that come
        // and go between two polls do not show.
        if (!printed || *printed != r->state) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            info(format("%5.1fs %s %s", seconds, std::string(UploadRecord::rawValue(r->state)).c_str(),
                        queue->shareLink(*r).value_or("").c_str()));
            printed = r->state;
        }
        // Only ready and failed end the polling; in all other states the loop goes on.
        if (r->state == UploadRecord::State::ready || r->state == UploadRecord::State::failed) break;
    }
    info("record: " + dump(last));
    const std::optional<std::string> clipboard = Clipboard::text();
    const std::optional<std::string> link = queue->shareLink(last);
    bool ok = check(last.state == UploadRecord::State::ready, "upload ready");
    // Needs both the reported link and the record's own link, and they have to be equal. It is
    // evaluated once the upload has ended.
    ok = check(*reported && link && **reported == *link, "link reported as soon as the row existed") && ok;
    // When the record has no link, the clipboard must hold no text.
    ok = check(link ? clipboard == link : !clipboard, "link on the clipboard") && ok;
    co_return ok;
}

}  // namespace

QCoro::Task<bool> pipeline(std::string email, std::string password, std::string video) {
    // Refused before the sign-in and before any file is copied.
    if (!TestMode::root()) {
        info("set KIVO_TEST_DIR so the test doesn't touch your library");
        co_return false;
    }
    const fs::path file = video;
    std::function<QCoro::Task<bool>(AccountServices&)> checks = [file](AccountServices& s) {
        return pipelineChecks(s, file);
    };
    auto running = withAccount(std::move(email), std::move(password), std::move(checks));
    co_return co_await running;
}

}  // namespace kivo::SelfTest
