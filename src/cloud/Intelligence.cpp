/*
 * Runs a movie through speech recognition, then derives captions from the timed words and a title
 * and summary from the text. analyze moves the work to a worker thread, analyzeBlocking does it
 * step by step, and suggest handles the language model. Each stage catches its own failures, so a
 * failed suggestion still leaves the transcript and captions in the result.
 */
#include "cloud/Intelligence.h"

#include "platform/LanguageModel.h"
#include "platform/Log.h"
#include "platform/OnWorker.h"
#include "platform/SpeechRecognizer.h"
#include "platform/UserText.h"
#include "platform/WorkerPool.h"

namespace kivo::Intelligence {

std::optional<Captions::Suggestion> suggest(const std::string& transcript, LanguageModel& model) {
    if (auto reason = model.unavailableReason()) {
        // The title and summary stay absent; the upload goes on without them.
        Log::warning(std::string(UserText::languageModelUnavailable) + *reason);
        return std::nullopt;
    }
    std::string reply;
    try {
        // Only the first 6000 characters are sent, which bounds the prompt for a long recording.
        reply = model.respond(instructions, "Transcript:\n" + Captions::prefix(transcript, 6000), 0.3);
    } catch (const std::exception& e) {
        Log::warning(std::string("suggestion failed: ") + e.what());
        return std::nullopt;
    }
    Captions::Suggestion s = Captions::parseSuggestion(reply);
    Log::info("suggested title: " + s.title.value_or("-"));
    // A half-parsed reply is logged but still returned, so a title without a summary is kept.
    if (!s.title || !s.summary) Log::warning("unparsed suggestion: " + Captions::prefix(reply, 300));
    return s;
}

Insights analyzeBlocking(const std::filesystem::path& movie, const Transcriber& transcribe, LanguageModel& model,
                         std::stop_token stop) {
    OnDeviceSpeech::Transcript transcript;
    try {
        // Throwing here sends a stop down the same path as one raised by the transcriber. The
        // second check covers a transcriber that returns normally although a stop was requested
        // meanwhile.
        if (stop.stop_requested()) throw SpeechStopped();
        transcript = transcribe(movie, stop);
        if (stop.stop_requested()) throw SpeechStopped();
    } catch (const SpeechStopped&) {
        Log::info("analysis stopped: " + movie.filename().string());
        return {};
    } catch (const std::exception& e) {
        Log::warning(std::string("transcription skipped: ") + e.what());
        return {};
    }
    Insights insights;
    if (!transcript.words.empty()) {
        insights.transcript = transcript.text;
        insights.captionsVTT = Captions::vtt(Captions::cues(transcript.words));
    }
    Log::info("transcribed " + std::to_string(transcript.words.size()) + " words");
    // A transcript of 40 characters or fewer keeps its captions, but the model is not asked about
    // it.
    if (insights.transcript && Captions::length(*insights.transcript) > 40) {
        if (auto s = suggest(*insights.transcript, model)) {
            insights.title = s->title;
            insights.summary = s->summary;
        }
    }
    return insights;
}

QCoro::Task<Insights> analyze(std::filesystem::path movie, std::stop_token stop, Transcriber transcribe) {
    if (!transcribe) {
        transcribe = [](const std::filesystem::path& m, std::stop_token s) {
            auto recognizer = makeSpeechRecognizer();
            return OnDeviceSpeech::transcribeBlocking(m, *recognizer, std::move(s));
        };
    }
    // The closure owns the path, token and transcriber, since the caller's copies may be gone when
    // the worker runs. The model is made inside it and lives until analyzeBlocking returns.
    return onWorker(WorkerPool::jobs(),
                    [movie = std::move(movie), stop = std::move(stop), transcribe = std::move(transcribe)] {
                        auto model = makeLanguageModel();
                        return analyzeBlocking(movie, transcribe, *model, stop);
                    });
}

}  // namespace kivo::Intelligence
