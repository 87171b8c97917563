#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "cloud/Captions.h"
#include "render/OnDeviceSpeech.h"

namespace kivo {

class LanguageModel;

// What an upload learns from a recording's speech. transcript and captionsVTT
// come together; title and summary only with a transcript.
struct Insights {
    std::optional<std::string> transcript;
    std::optional<std::string> captionsVTT;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    bool operator==(const Insights&) const = default;
};

// The transcript, captions, title and summary of one movie, made on this
// computer. Nothing fails out of it: every failure is logged and leaves the
// fields it concerns absent.
namespace Intelligence {

// Transcribes a movie; throws SpeechStopped once the token is requested.
using Transcriber = std::function<OnDeviceSpeech::Transcript(const std::filesystem::path& movie, std::stop_token stop)>;

// Blocking; any thread but the main one. Once `stop` is requested the
// analysis ends early with no insights (one log line), without throwing.
Insights analyzeBlocking(const std::filesystem::path& movie, const Transcriber& transcribe, LanguageModel& model,
                         std::stop_token stop = {});

// The platform's recogniser (or `transcribe` when given) and language model
// on a thread of the long jobs' pool, under way once called. Whoever stops
// caring about the task requests `stop`, so that the transcription does not
// go on holding that thread.
QCoro::Task<Insights> analyze(std::filesystem::path movie, std::stop_token stop = {}, Transcriber transcribe = {});

// Title and summary for a transcript; nothing when the model is unavailable
// or fails (logged). Blocking.
std::optional<Captions::Suggestion> suggest(const std::string& transcript, LanguageModel& model);

inline constexpr const char* instructions =
    "You name and summarize screen recordings from their transcript. Reply in exactly two lines:\n"
    "TITLE: a specific title of at most 8 words, no quotes\n"
    "SUMMARY: two plain sentences describing what the video covers";

}  // namespace Intelligence
}  // namespace kivo
