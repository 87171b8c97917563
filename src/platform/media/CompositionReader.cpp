#include "platform/media/CompositionReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "platform/Log.h"
#include "platform/ThisProcess.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/TimeStretcher.h"
#include "platform/media/TrackReader.h"

namespace kivo {

namespace {

constexpr int kRate = 48000;
// A reader opened "to the end" of its source.
const MediaTime kOpenEnd{1'000'000, 1};
// Output frames a caller typically holds at once, past those prepared ahead.
constexpr int kCallerHeld = 8;

int64_t toSample(MediaTime t) {
    return t.convertScale(kRate).value;
}

// Source frames of one composition track, decoded forward. Only the decode
// thread (or frame(), while the decode thread is held) touches it.
struct FrameCursor {
    std::shared_ptr<FramePool> pool;  // for decoded pictures
    std::function<bool()> stop;       // given to each reader: the picture is no longer wanted
    std::filesystem::path path;
    int trackID = 0;
    bool yuv = false;  // pictures may stay as decoded (the compositor takes them so)
    int decoderThreads = 0;
    std::unique_ptr<TrackReader> reader;
    MediaTime movedTo;      // where the reader was opened or last moved back to
    bool advanced = false;  // current has moved past the first frame read after that
    bool lost = false;      // a read was stopped part-way: current is not the frame of any time
    std::optional<VideoFrame> current;

    // The source frame shown at source time s. Throws MovieEndedEarly when
    // the source stops short of s. Nothing when `stop` cut the read short.
    std::optional<VideoFrame> frameAt(const CompositionEdit& edit, MediaTime s) {
        const bool sameSource = reader && path == edit.source && trackID == edit.sourceTrackID;
        if (sameSource) reader->setYuvAllowed(yuv);
        if (!sameSource) {
            path = edit.source;
            trackID = edit.sourceTrackID;
            reader.reset();
            current.reset();
            reader = std::make_unique<TrackReader>(path, trackID, TimeRange(s, kOpenEnd), decoderThreads);
            if (pool) reader->setFramePool(pool);
            reader->setInterruption(stop);
            reader->setYuvAllowed(yuv);
            movedTo = s;
            advanced = false;
            lost = false;
            current = reader->nextVideoFrame();
        } else if (lost || s < (current && advanced ? current->time : movedTo)) {
            // Back: the same file and decoder, moved to the key frame before s.
            reader->seek(s);
            movedTo = s;
            advanced = false;
            lost = false;
            current = reader->nextVideoFrame();
        } else if (std::optional<MediaTime> upcoming = reader->upcomingTime(); upcoming && s >= *upcoming) {
            // Ahead: the reader reads on or jumps, whichever reaches s sooner.
            reader->seek(s);
            if (auto frame = reader->nextVideoFrame()) {
                current = std::move(frame);
                advanced = true;
            }
        } else if (!current) {
            // Let go of (see letGoUnlessShownAt), and wanted after all: read again.
            reader->seek(s);
            movedTo = s;
            advanced = false;
            current = reader->nextVideoFrame();
        }
        if (reader->interrupted()) {
            lost = true;
            current.reset();
            return std::nullopt;
        }
        // Past where the source could be read, the last picture would stay
        // frozen on screen: that is a failure, not the end.
        if (auto stopped = reader->endedEarly(); stopped && s >= *stopped) throw MovieEndedEarly(path, *stopped);
        return current;
    }

    // Drops the cursor's hold on the current picture unless the next output
    // frame (at source time `next` of this cursor's file and track, if it
    // shows them) shows it again: the request that took it is then its one
    // holder, which the compositor may draw into.
    void letGoUnlessShownAt(const CompositionEdit* next, MediaTime nextOutput) {
        if (!reader || !current || !next || next->source != path || next->sourceTrackID != trackID) return;
        const std::optional<MediaTime> upcoming = reader->upcomingTime();
        if (upcoming && next->sourceTime(nextOutput) >= *upcoming) current.reset();
    }
};

// One audio track of the composition, read edit by edit and placed at its
// output samples.
struct AudioLane {
    const CompositionTrack* track = nullptr;
    const AudioMixInputParameters* parameters = nullptr;
    std::vector<std::pair<int64_t, int64_t>> bounds;  // output samples [a, b) per edit

    int editIndex = -1;
    int64_t position = -1;  // output sample the pending samples start at
    std::unique_ptr<TrackReader> reader;
    std::unique_ptr<TimeStretcher> stretcher;
    int64_t sourceNext = 0;  // source sample expected next from the reader
    bool sourceDone = false;
    std::vector<float> pending;  // interleaved stereo, from pendingOffset on
    size_t pendingOffset = 0;
    std::vector<float> gains;

    explicit AudioLane(const CompositionTrack* t, const AudioMixInputParameters* p) : track(t), parameters(p) {
        for (const CompositionEdit& e : t->edits())
            bounds.emplace_back(toSample(e.target.start), toSample(e.target.end()));
    }

    size_t available() const { return (pending.size() - pendingOffset) / 2; }

    void open(int index, int64_t at) {
        const CompositionEdit& e = track->edits()[size_t(index)];
        editIndex = index;
        position = at;
        pending.clear();
        pendingOffset = 0;
        sourceDone = false;
        stretcher.reset();
        reader.reset();
        MediaTime start = e.sourceTime(MediaTime{at, kRate});
        if (start < e.sourceRange.start) start = e.sourceRange.start;
        sourceNext = toSample(start);
        if (start >= e.sourceRange.end()) {
            sourceDone = true;
            return;
        }
        reader = std::make_unique<TrackReader>(e.source, e.sourceTrackID,
                                               TimeRange::fromStartEnd(start, e.sourceRange.end()));
        if (e.isScaled())
            stretcher = std::make_unique<TimeStretcher>(e.sourceRange.duration.seconds() / e.target.duration.seconds());
    }

    // Decodes one more buffer into pending; false when the source has ended.
    bool pull() {
        if (sourceDone) return false;
        auto buffer = reader ? reader->nextAudio() : std::nullopt;
        if (!buffer) {
            // Silence in place of sound the file lost is a failure, not the end.
            if (auto stopped = reader ? reader->endedEarly() : std::nullopt; stopped && editIndex >= 0) {
                const CompositionEdit& e = track->edits()[size_t(editIndex)];
                if (*stopped < e.sourceRange.end()) throw MovieEndedEarly(e.source, *stopped);
            }
            sourceDone = true;
            if (stretcher) {
                stretcher->finish();
                stretcher->pull(pending);
            }
            return false;
        }
        int64_t at = buffer->time.isValid() ? toSample(buffer->time) : sourceNext;
        int64_t count = buffer->frameCount();
        int64_t skip = std::clamp<int64_t>(sourceNext - at, 0, count);
        std::vector<float> placed;
        if (at > sourceNext) placed.assign(size_t(at - sourceNext) * 2, 0.0f);
        placed.insert(placed.end(), buffer->samples.begin() + skip * 2, buffer->samples.end());
        sourceNext = std::max(sourceNext, at + count);
        if (stretcher) {
            stretcher->push(placed.data(), int(placed.size() / 2));
            stretcher->pull(pending);
        } else {
            pending.insert(pending.end(), placed.begin(), placed.end());
        }
        return true;
    }

    // Adds this track's samples [from, from + n) at its volume into out.
    void mix(int64_t from, int n, float* out) {
        int64_t i = from, end = from + n;
        while (i < end) {
            auto it = std::upper_bound(bounds.begin(), bounds.end(), i,
                                       [](int64_t v, const std::pair<int64_t, int64_t>& b) { return v < b.first; });
            int index = int(it - bounds.begin()) - 1;
            if (index < 0 || i >= bounds[size_t(index)].second) {
                // Empty time: silence until the next edit.
                i = it == bounds.end() ? end : std::min(end, it->first);
                continue;
            }
            if (index != editIndex || position != i) open(index, i);
            int64_t stop = std::min(end, bounds[size_t(index)].second);
            int m = int(stop - i);
            while (available() < size_t(m) && pull()) {
            }
            int have = int(std::min<size_t>(available(), size_t(m)));
            gains.resize(size_t(m));
            if (parameters)
                parameters->gains(i, m, gains.data());
            else
                std::fill(gains.begin(), gains.end(), 1.0f);
            const float* src = pending.data() + pendingOffset;
            float* dst = out + (i - from) * 2;
            for (int k = 0; k < have; ++k) {
                dst[2 * k] += src[2 * k] * gains[size_t(k)];
                dst[2 * k + 1] += src[2 * k + 1] * gains[size_t(k)];
            }
            // A source shorter than its edit leaves silence.
            pendingOffset += size_t(have) * 2;
            if (pendingOffset > (1u << 16)) {
                pending.erase(pending.begin(), pending.begin() + long(pendingOffset));
                pendingOffset = 0;
            }
            position = stop;
            i = stop;
            if (stop == bounds[size_t(index)].second) editIndex = -1;  // the next edit reopens
        }
    }
};

struct Job {
    uint64_t generation = 0;
    int64_t index = 0;
    CompositionRequest request;
};

struct Result {
    std::optional<VideoFrame> frame;
    std::exception_ptr error;
};

}  // namespace

struct CompositionReader::State {
    Composition composition;
    std::optional<VideoComposition> video;
    AudioMix mix;
    Options options;
    int64_t frameCount = 0;
    int64_t sampleCount = 0;

    // Decode thread only (frame() takes it over while the thread is held).
    std::map<int, FrameCursor> cursors;
    std::shared_ptr<FramePool> outputPool;  // sized for the frames in flight, see the constructor

    std::mutex mutex;  // guards everything below down to the threads
    // One wait each, so a change wakes only the thread it concerns: every
    // needless wake is a switch, frame after frame.
    std::condition_variable roomToDecode;   // the decode thread: a slot freed, scheduling on, stopping
    std::condition_variable jobQueued;      // the workers: a job, stopping
    std::condition_variable frameDone;      // the reader: the frame due is done, cancelled, stopping
    std::condition_variable betweenFrames;  // hold(): the decode thread finished a request
    // Changed under the mutex; read without it by the source readers, which
    // stop a read for a request of an older one.
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> building{0};  // of the request being built
    bool decodeActive = false;          // the decode thread may schedule frames
    bool decoding = false;              // the decode thread is building a request
    int64_t nextDecode = 0;
    int64_t nextOut = 0;
    std::deque<Job> jobs;
    std::map<int64_t, Result> done;
    bool cancelled = false;
    bool stopping = false;
    std::exception_ptr failure;  // the reader stays failed once a frame failed

    std::vector<std::thread> threads;

    // Audio: the calling thread of nextAudio() only.
    std::vector<AudioLane> lanes;
    int64_t audioPosition = 0;
    std::atomic<bool> audioCancelled{false};

    // `streaming`: for the decode thread, whose frames go on in order; a
    // single frame() keeps its source pictures to be shown again.
    CompositionRequest makeRequest(int64_t index, bool streaming);
    void decodeLoop();
    void workerLoop();
    // Stops scheduling and waits until the decode thread is between frames;
    // pending results are dropped. Lock held.
    void hold(std::unique_lock<std::mutex>& lock);
};

CompositionRequest CompositionReader::State::makeRequest(int64_t index, bool streaming) {
    const VideoComposition& v = *video;
    CompositionRequest request;
    request.compositionTime = MediaTime{index * v.frameDuration.value, v.frameDuration.timescale};
    request.instruction = v.instruction(request.compositionTime);
    request.renderWidth = v.renderWidth;
    request.renderHeight = v.renderHeight;
    request.pool = outputPool;
    std::vector<int> ids = request.instruction->requiredSourceTrackIDs;
    if (ids.empty())
        for (const CompositionTrack* t : composition.tracks(MediaTrack::Kind::video)) ids.push_back(t->trackID());
    for (int id : ids) {
        const CompositionTrack* track = composition.track(id);
        if (!track || track->kind() != MediaTrack::Kind::video) continue;
        const CompositionEdit* edit = track->edit(request.compositionTime);
        if (!edit) continue;
        FrameCursor& cursor = cursors[id];
        if (!cursor.pool) cursor.pool = FramePool::make();
        cursor.decoderThreads = options.decoderThreads;
        if (!cursor.stop) cursor.stop = [this] { return building.load() != generation.load(); };
        cursor.yuv = v.compositor->takesYuv(*request.instruction, id);
        auto frame = cursor.frameAt(*edit, edit->sourceTime(request.compositionTime));
        if (frame) request.sourceFrames.emplace(id, std::move(*frame));
        if (streaming && index + 1 < frameCount) {
            const MediaTime next{(index + 1) * v.frameDuration.value, v.frameDuration.timescale};
            cursor.letGoUnlessShownAt(track->edit(next), next);
        }
    }
    return request;
}

void CompositionReader::State::decodeLoop() {
    std::unique_lock lock(mutex);
    while (true) {
        roomToDecode.wait(lock, [&] {
            return stopping ||
                   (decodeActive && nextDecode < frameCount && !failure && nextDecode - nextOut < options.framesAhead);
        });
        if (stopping) return;
        uint64_t gen = generation;
        int64_t index = nextDecode;
        decoding = true;
        building = gen;
        lock.unlock();
        Job job{gen, index, {}};
        std::exception_ptr error;
        try {
            job.request = makeRequest(index, true);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        decoding = false;
        betweenFrames.notify_all();
        if (gen == generation) {
            if (error) {
                done[index] = Result{std::nullopt, error};
                nextDecode = frameCount;
                if (index == nextOut) frameDone.notify_all();
            } else {
                jobs.push_back(std::move(job));
                ++nextDecode;
                jobQueued.notify_one();
            }
        }
    }
}

void CompositionReader::State::workerLoop() {
    std::unique_lock lock(mutex);
    while (true) {
        jobQueued.wait(lock, [&] {
            return stopping ||
                   (!jobs.empty() && (!options.composeLate || jobs.front().index < nextOut + options.workers));
        });
        if (stopping) return;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        Result result;
        try {
            result.frame = video->compositor->startRequest(job.request);
            result.frame->time = job.request.compositionTime;
        } catch (...) {
            result.error = std::current_exception();
        }
        job.request.sourceFrames.clear();  // let source frames go before the lock
        lock.lock();
        if (job.generation == generation) {
            done[job.index] = std::move(result);
            if (job.index == nextOut) frameDone.notify_all();
        }
    }
}

void CompositionReader::State::hold(std::unique_lock<std::mutex>& lock) {
    ++generation;
    decodeActive = false;
    jobs.clear();
    done.clear();
    betweenFrames.wait(lock, [&] { return !decoding; });
}

CompositionReader::CompositionReader(Composition composition, std::optional<VideoComposition> video, AudioMix mix)
    : CompositionReader(std::move(composition), std::move(video), std::move(mix), Options{}) {}

CompositionReader::CompositionReader(Composition composition, std::optional<VideoComposition> video, AudioMix mix,
                                     Options options)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.composition = std::move(composition);
    s.mix = std::move(mix);
    s.options = options;
    if (s.options.workers <= 0) s.options.workers = std::clamp(ThisProcess::allowedCores() / 2, 2, 4);
    if (s.options.framesAhead <= 0) s.options.framesAhead = 2 * s.options.workers + 2;
    // Every output frame ahead, one per worker and a few the caller still
    // holds (an encoder's queue): a pool that keeps fewer frees buffers one
    // moment and allocates (and faults in) fresh ones the next.
    s.outputPool = FramePool::make(s.options.framesAhead + s.options.workers + kCallerHeld);
    MediaTime duration = s.composition.duration();
    if (options.video && video && video->compositor && video->frameDuration.isValid() &&
        video->frameDuration > MediaTime::zero() && !video->instructions.empty()) {
        s.video = std::move(video);
        const MediaTime& fd = s.video->frameDuration;
        // ceil(duration / frameDuration): the last frame starts before the end.
        __int128 num = __int128(duration.value) * fd.timescale;
        __int128 den = __int128(fd.value) * duration.timescale;
        s.frameCount = num <= 0 ? 0 : int64_t((num + den - 1) / den);
    }
    if (options.audio) {
        s.sampleCount = std::max<int64_t>(0, toSample(duration));
        for (const CompositionTrack* t : s.composition.tracks(MediaTrack::Kind::audio))
            s.lanes.emplace_back(t, s.mix.parameters(t->trackID()));
    }
    if (s.video && s.frameCount > 0) {
        s.threads.emplace_back([&s] {
            pthread_setname_np(pthread_self(), "kivo.compose.in");
            s.decodeLoop();
        });
        for (int i = 0; i < s.options.workers; ++i)
            s.threads.emplace_back([&s] {
                pthread_setname_np(pthread_self(), "kivo.compose");
                s.workerLoop();
            });
    }
}

CompositionReader::~CompositionReader() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        ++s.generation;  // a read under way stops
    }
    s.roomToDecode.notify_all();
    s.jobQueued.notify_all();
    s.frameDone.notify_all();
    for (std::thread& t : s.threads) t.join();
}

const Composition& CompositionReader::composition() const {
    return state_->composition;
}

MediaTime CompositionReader::duration() const {
    return state_->composition.duration();
}

int64_t CompositionReader::frameCount() const {
    return state_->frameCount;
}

bool CompositionReader::hasAudio() const {
    return !state_->composition.tracks(MediaTrack::Kind::audio).empty();
}

std::optional<VideoFrame> CompositionReader::nextVideoFrame() {
    State& s = *state_;
    if (!s.video) return std::nullopt;
    std::unique_lock lock(s.mutex);
    if (s.failure) std::rethrow_exception(s.failure);
    if (s.cancelled || s.nextOut >= s.frameCount) return std::nullopt;
    if (!s.decodeActive) {
        s.decodeActive = true;
        s.roomToDecode.notify_one();
    }
    s.frameDone.wait(lock, [&] { return s.cancelled || s.stopping || s.done.count(s.nextOut) > 0; });
    if (s.cancelled || s.stopping) return std::nullopt;
    auto node = s.done.extract(s.nextOut);
    ++s.nextOut;
    s.roomToDecode.notify_one();
    if (s.options.composeLate) s.jobQueued.notify_one();  // one more job is due
    if (node.mapped().error) {
        s.failure = node.mapped().error;
        std::rethrow_exception(s.failure);
    }
    return std::move(node.mapped().frame);
}

std::optional<AudioBuffer> CompositionReader::nextAudio(int maxFrames) {
    State& s = *state_;
    if (s.audioCancelled || s.audioPosition >= s.sampleCount || maxFrames <= 0) return std::nullopt;
    int n = int(std::min<int64_t>(maxFrames, s.sampleCount - s.audioPosition));
    AudioBuffer buffer;
    buffer.samples.assign(size_t(n) * 2, 0.0f);
    buffer.time = MediaTime{s.audioPosition, kRate};
    for (AudioLane& lane : s.lanes) lane.mix(s.audioPosition, n, buffer.samples.data());
    s.audioPosition += n;
    return buffer;
}

void CompositionReader::seek(MediaTime t) {
    State& s = *state_;
    if (!t.isValid() || t < MediaTime::zero()) t = MediaTime::zero();
    s.audioPosition = std::clamp<int64_t>(toSample(t), 0, s.sampleCount);
    s.audioCancelled = false;
    if (!s.video) return;
    std::unique_lock lock(s.mutex);
    s.hold(lock);
    const MediaTime& fd = s.video->frameDuration;
    // The frame whose interval [k fd, (k + 1) fd) holds t.
    __int128 num = __int128(t.value) * fd.timescale;
    __int128 den = __int128(fd.value) * t.timescale;
    int64_t index = int64_t(num / den);
    s.nextOut = s.nextDecode = std::clamp<int64_t>(index, 0, s.frameCount);
    s.cancelled = false;
    s.failure = nullptr;
    s.decodeActive = true;
    s.roomToDecode.notify_one();
}

VideoFrame CompositionReader::frame(MediaTime t) {
    State& s = *state_;
    if (!s.video || s.frameCount == 0) throw MediaError("The edit has no picture to show.");
    const MediaTime& fd = s.video->frameDuration;
    if (!t.isValid() || t < MediaTime::zero()) t = MediaTime::zero();
    __int128 num = __int128(t.value) * fd.timescale;
    __int128 den = __int128(fd.value) * t.timescale;
    int64_t index = std::clamp<int64_t>(int64_t(num / den), 0, s.frameCount - 1);
    std::unique_lock lock(s.mutex);
    s.hold(lock);
    // The decode thread is held: its cursors are ours until the lock is given back.
    s.building = s.generation.load();
    s.nextOut = s.nextDecode = index + 1;
    s.cancelled = false;
    CompositionRequest request = s.makeRequest(index, false);
    lock.unlock();
    VideoFrame out = s.video->compositor->startRequest(request);
    out.time = request.compositionTime;
    return out;
}

void CompositionReader::cancel() {
    State& s = *state_;
    s.audioCancelled = true;
    std::lock_guard lock(s.mutex);
    s.cancelled = true;
    s.frameDone.notify_all();
}

}  // namespace kivo
