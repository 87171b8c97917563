/*
 * Carries a failure as a kind for code to branch on and a sentence for what(), built once at
 * construction. The constructor is private, so other code makes an error through the static
 * functions, which pair each kind with its message.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace kivo {

// A failure of writing or capturing a movie; what() is the sentence shown.
class RecorderError : public std::runtime_error {
public:
    enum class Kind { writerFailed, sourceGone, noOutput };

    static RecorderError writerFailed(const std::string& message) { return {Kind::writerFailed, message}; }
    // Has no detail to give, so message() is empty while what() still holds the full sentence.
    static RecorderError sourceGone() { return {Kind::sourceGone, {}}; }
    static RecorderError noOutput() { return {Kind::noOutput, {}}; }

    Kind kind() const { return kind_; }
    // The writerFailed message without the sentence around it.
    const std::string& message() const { return message_; }

private:
    // The base class is initialised first, so sentence() reads the message before the move empties
    // it.
    RecorderError(Kind kind, std::string message)
        : std::runtime_error(sentence(kind, message)), kind_(kind), message_(std::move(message)) {}
    static std::string sentence(Kind kind, const std::string& message) {
        switch (kind) {
            case Kind::writerFailed:
                return "The video file couldn't be written: " + message;
            case Kind::sourceGone:
                return "The screen or window you picked is no longer available.";
            case Kind::noOutput:
                return "The recording stopped before any video was captured.";
        }
        return {};
    }

    Kind kind_;
    std::string message_;
};

}  // namespace kivo
