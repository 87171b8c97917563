#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Cue.h"
#include "platform/Json.h"

namespace kivo {

// One caption word in recording seconds.
struct CaptionWord {
    double start = 0;
    double end = 0;
    std::string text;  // without surrounding white space

    bool operator==(const CaptionWord&) const = default;

    static CaptionWord fromJson(const Json::Value& v);  // all keys required
    Json::Value toJson() const;
};

// A caption line of timed words, in time order.
struct CaptionLine {
    std::string id;  // upper-case UUID text
    std::vector<CaptionWord> words;

    bool operator==(const CaptionLine&) const = default;

    // The words' texts joined by single blanks.
    std::string text() const;

    // Groups time-ordered cues into lines of at most maxCharacters characters
    // (as the user sees them), closing a line at sentence ends, after 3 s, and
    // at pauses over 0.8 s.
    static std::vector<CaptionLine> lines(const std::vector<Cue>& cues, int maxCharacters);

    // Rewrites the words from edited text: same word count keeps the times,
    // otherwise the line's span is spread evenly over the new words.
    void setText(std::string_view edited);

    static CaptionLine fromJson(const Json::Value& v);  // both keys required
    Json::Value toJson() const;
};

}  // namespace kivo
