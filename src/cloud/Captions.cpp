/*
 * Turns timed words into WebVTT captions, and a language model's free-form reply into a title and
 * summary. Words go through cues, which merges them into short captions, then through vtt, which
 * numbers them and prints their times with timestamp. Text arrives and leaves as std::string but
 * is measured and cut as QString, so that limits count what a reader sees as one character. The
 * functions share no mutable state and need no order of calls.
 */
#include "cloud/Captions.h"

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kivo::Captions {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Trims the given characters (and nothing else) from both ends.
QString trimChars(const QString& text, const QString& chars) {
    qsizetype from = 0, to = text.size();
    while (from < to && chars.contains(text[from])) ++from;
    while (to > from && chars.contains(text[to - 1])) --to;
    return text.mid(from, to - from);
}

QString trimBlanksAndBreaks(const QString& text) {
    qsizetype from = 0, to = text.size();
    auto isSpace = [](QChar c) { return c.isSpace(); };
    while (from < to && isSpace(text[from])) ++from;
    while (to > from && isSpace(text[to - 1])) --to;
    return text.mid(from, to - from);
}

// Counts the steps from one cluster boundary to the next, so "e" followed by a combining accent is
// 1. Empty text has no next boundary and gives 0.
int graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Cuts only at a cluster boundary, so an emoji or an accented letter is never split. Running out
// of boundaries means the text is short enough to return whole.
QString firstGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text;
        end = next;
    }
    return text.left(end);
}

}  // namespace

int length(const std::string& text) {
    return graphemes(q(text));
}

std::string prefix(const std::string& text, int count) {
    return firstGraphemes(q(text), count).toStdString();
}

std::vector<Cue> cues(const std::vector<Cue>& words) {
    std::vector<Cue> out;
    std::optional<Cue> building;
    for (const Cue& word : words) {
        const QString trimmed = trimBlanksAndBreaks(q(word.text));
        if (trimmed.isEmpty()) continue;
        const std::string text = trimmed.toStdString();
        if (building) {
            const std::string candidate = building->text + " " + text;
            // Both limits are tested on the cue as it would be with this word, the joining space
            // included. For a cue starting at 0 s, a word ending at 4.0 s still fits, while one
            // ending at 4.1 s begins the next cue.
            if (length(candidate) > maxCueCharacters || word.end - building->start > maxCueSeconds) {
                out.push_back(*building);
                building = Cue{word.start, word.end, text};
            } else {
                building->text = candidate;
            }
        } else {
            building = Cue{word.start, word.end, text};
        }
        building->end = word.end;
        // Blank words were skipped above, so back() has a character to read. Only the very last
        // one counts: a word ending in a quotation mark after its full stop leaves the cue open.
        const QChar last = trimmed.back();
        if (last == '.' || last == '?' || last == '!') {
            out.push_back(*building);
            building.reset();
        }
    }
    // Speech that ends without closing punctuation leaves its last cue here.
    if (building) out.push_back(*building);
    return out;
}

std::string timestamp(double seconds) {
    const double t = seconds < 0 ? 0 : seconds;
    // Rounding comes before the split into fields, so that a carry reaches all of them: 59.9996 s
    // becomes 60000 ms and prints as 00:01:00.000, not with 60 in the seconds field.
    const auto ms = static_cast<int64_t>(std::round(t * 1000));  // halves away from zero
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3'600'000,
                  (ms / 60'000) % 60, (ms / 1000) % 60, ms % 1000);
    return buffer;
}

std::string vtt(const std::vector<Cue>& list) {
    std::string text = "WEBVTT\n\n";
    int n = 1;
    for (const Cue& cue : list) {
        text += std::to_string(n++) + "\n";
        text += timestamp(cue.start) + " --> " + timestamp(std::max(cue.end, cue.start + 0.5)) + "\n";
        text += cue.text + "\n\n";
    }
    return text;
}

Suggestion parseSuggestion(const std::string& reply) {
    static const QString lineTrim = QStringLiteral(" *#-_\t");
    static const QString valueTrim = QStringLiteral(" *\"\u201C\u201D'#");
    std::optional<QString> title, summary;
    const QStringList lines = q(reply).split(QRegularExpression(QStringLiteral("\r\n|\n|\r|\u2028|\u2029")));
    // Splits at the first colon only, so "TITLE: Qt: basics" keeps "Qt: basics". The second trim
    // removes decoration left after the colon: "**TITLE:** Demo" arrives as "TITLE:** Demo" and
    // yields "Demo".
    auto valueAfterColon = [](const QString& line) {
        const qsizetype colon = line.indexOf(':');
        return colon < 0 ? QString() : trimChars(line.mid(colon + 1), valueTrim);
    };
    for (const QString& raw : lines) {
        const QString line = trimChars(raw, lineTrim);
        const QString upper = line.toUpper();
        if (upper.startsWith(QStringLiteral("TITLE"))) {
            // A label without a value clears the title, which lets a following unlabelled line
            // supply it. A repeated label replaces the earlier value.
            const QString value = valueAfterColon(line);
            title = value.isEmpty() ? std::nullopt : std::optional(value);
        } else if (upper.startsWith(QStringLiteral("SUMMARY"))) {
            const QString value = valueAfterColon(line);
            summary = value.isEmpty() ? std::nullopt : std::optional(value);
        } else if (line.isEmpty()) {
            continue;
        } else if (summary) {
            *summary += ' ' + line;
        } else if (!title) {
            const QString value = trimChars(line, valueTrim);
            if (!value.isEmpty()) title = value;
        }
    }
    Suggestion s;
    // The limits apply after parsing, once continuation lines have been joined to the summary.
    if (title) s.title = firstGraphemes(*title, 120).toStdString();
    if (summary) s.summary = firstGraphemes(*summary, 1000).toStdString();
    return s;
}

}  // namespace kivo::Captions
