#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Cue.h"

namespace kivo {

// The pure text work of an upload's captions and suggestions. Character
// counts are user-perceived characters (grapheme clusters), never bytes.
namespace Captions {

inline constexpr int maxCueCharacters = 42;
inline constexpr double maxCueSeconds = 4;

// Groups recognised words into caption cues: at most 42 characters (a longer
// single word stands alone), a word ending more than 4 s after the cue's
// start begins a new cue, and a word ending in ".", "?" or "!" closes it.
// Blank words are skipped.
std::vector<Cue> cues(const std::vector<Cue>& words);

// "HH:MM:SS.mmm", negative times as 0, hours growing past two digits.
std::string timestamp(double seconds);

// "WEBVTT", an empty line, then numbered blocks; each cue lasts at least
// 0.5 s. Line feeds only.
std::string vtt(const std::vector<Cue>& cues);

struct Suggestion {
    std::optional<std::string> title;    // at most 120 characters
    std::optional<std::string> summary;  // at most 1000 characters
    bool operator==(const Suggestion&) const = default;
};

// Reads a "TITLE: …" / "SUMMARY: …" reply, tolerating markdown decoration,
// quotes, any letter case, a summary over several lines and a reply without
// labels (its first line is the title).
Suggestion parseSuggestion(const std::string& reply);

// The first `count` user-perceived characters of text; text when shorter.
std::string prefix(const std::string& text, int count);
int length(const std::string& text);

}  // namespace Captions
}  // namespace kivo
