#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "model/EventLog.h"
#include "model/VoiceStyle.h"

namespace kivo {

// The cleaned-up voice of a recording, cached in its project folder: one
// file per voice style, "voice-" + key + ".m4a", with a note of the
// recording it was made from (made again when that changed) and of its own
// size. Preparations for one recording never overlap: a second one waits
// for the first, and one for the same style then finds its file made.
class VoiceCache {
public:
    VoiceCache() = delete;

    // A fraction 0...1; called on the thread doing the work.
    using Progress = std::function<void(double fraction)>;

    // "voice-" + key + ".m4a" in the recording's project folder.
    static std::filesystem::path voiceFile(const std::filesystem::path& recording, const VoiceStyle& voice);

    // The cached voice when enhancement or isolation is on, its file exists
    // and it was made from the recording as it is now; otherwise nothing.
    // Creates nothing; any thread but the main one (it may open the file).
    static std::optional<std::filesystem::path> processedVoice(const std::filesystem::path& recording,
                                                               const VoiceStyle& voice);

    // The cleaned-up voice for the style, made first when needed. Nothing
    // when neither option is on or no microphone track can be chosen. Throws
    // MediaError or RecorderError (what() is the user's sentence). Runs on a
    // thread of its own ("kivo.voice"), since it may wait for another
    // preparation of the recording, and resumes on the main thread.
    static QCoro::Task<std::optional<std::filesystem::path>> prepareVoice(std::filesystem::path recording,
                                                                          VoiceStyle voice, std::optional<EventLog> log,
                                                                          Progress progress = {});
    // The same, blocking: for workers and queues, never the main thread.
    static std::optional<std::filesystem::path> prepareVoiceBlocking(const std::filesystem::path& recording,
                                                                     const VoiceStyle& voice, const EventLog* log,
                                                                     const Progress& progress = {});

    // Runs `read`, work that reads the recording's cached voice for the
    // style (an export's encode). A cached voice that doesn't decode to its
    // end (checked once per version of the file), or that `read` fails on,
    // is dropped and made again, once, and `read` runs on the new one. What
    // still fails on it is told without naming the cache file, which means
    // nothing to the user. Blocking: for workers and queues.
    static void whileReading(const std::filesystem::path& recording, const VoiceStyle& voice, const EventLog* log,
                             const std::function<void()>& read);

    // Renders a file made by AudioExtraction through the clean-up chain of
    // the style into an AAC mono file of exactly the input's length. Throws.
    static void process(const std::filesystem::path& input, const std::filesystem::path& output,
                        const VoiceStyle& voice, const Progress& progress = {});
};

}  // namespace kivo
