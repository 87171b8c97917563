/*
 * Builds caption lines from recognised cues, lets their text be edited and stores them as JSON.
 * lines gathers words in a running line and closes it when the next cue does not fit or a sentence
 * ends. setText later replaces the words while keeping the line within its time span as far as it
 * can. Lengths are counted in visible characters, not in bytes or UTF-16 units.
 */
#include "model/CaptionLine.h"

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/ModelJson.h"
#include "platform/Uuid.h"

namespace kivo {

namespace {

// Characters as the user sees them (grapheme clusters).
int visibleLength(const QString& text) {
    // The finder starts at position 0, so each successful step passes one cluster. A letter with a
    // combining accent counts once, and empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

}  // namespace

CaptionWord CaptionWord::fromJson(const Json::Value& v) {
    Json::object(v, "caption word");
    return {Json::requireNumber(v, "start"), Json::requireNumber(v, "end"), Json::requireString(v, "text")};
}

Json::Value CaptionWord::toJson() const {
    Json::Value v = Json::Value::object();
    v["start"] = start;
    v["end"] = end;
    v["text"] = text;
    return v;
}

std::string CaptionLine::text() const {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w.text;
    }
    return out;
}

std::vector<CaptionLine> CaptionLine::lines(const std::vector<Cue>& cues, int maxCharacters) {
    std::vector<CaptionLine> finished;
    std::vector<CaptionWord> current;
    int currentLength = 0;  // sum of the current words' visible lengths
    // A moved-from vector has no guaranteed content, hence the explicit clear. With no words
    // gathered no line is made, so closing twice in a row does no harm.
    auto close = [&] {
        if (!current.empty()) finished.push_back({Uuid::make(), std::move(current)});
        current.clear();
        currentLength = 0;
    };
    for (const auto& cue : cues) {
        QString trimmed = QString::fromStdString(cue.text).trimmed();
        if (trimmed.isEmpty()) continue;
        int length = visibleLength(trimmed);
        if (!current.empty()) {
            // current.size() stands for the blanks, one after each word so far. Words of 5 and 4
            // characters followed by one of 6 make 9 + 2 + 6 = 17. These limits are tested only
            // against a line that has words, so a single cue longer than maxCharacters still gets
            // a line of its own.
            bool tooLong = currentLength + int(current.size()) + length > maxCharacters;
            bool tooSlow = cue.end - current.front().start > 3.0;
            bool paused = cue.start - current.back().end > 0.8;
            if (tooLong || tooSlow || paused) close();
        }
        // Every word lasts at least 0.05 s: a cue from 1.0 to 1.0 ends at 1.05.
        double end = cue.end > cue.start + 0.05 ? cue.end : cue.start + 0.05;
        current.push_back({cue.start, end, trimmed.toStdString()});
        currentLength += length;
        QChar last = trimmed.back();
        if (last == u'.' || last == u'?' || last == u'!') close();
    }
    // The last line may have no closing mark and would otherwise be lost.
    close();
    return finished;
}

void CaptionLine::setText(std::string_view edited) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList pieces = QString::fromUtf8(edited.data(), qsizetype(edited.size())).split(space, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        words.clear();
        return;
    }
    if (pieces.size() == qsizetype(words.size())) {
        for (std::size_t i = 0; i < words.size(); ++i) words[i].text = pieces[qsizetype(i)].toStdString();
        return;
    }
    // With a new word count the old word times no longer apply. A line from 2.0 to 5.0 rewritten
    // as four words gives each 0.75 s: 2.0, 2.75, 3.5, 4.25. A line without words starts at 0, and
    // the span is at least 0.2 s so that the words keep a length.
    double start = 0;
    double span = 0.2;
    if (!words.empty()) {
        start = words.front().start;
        span = std::max(words.back().end - start, 0.2);
    }
    std::vector<CaptionWord> out;
    auto n = double(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i)
        out.push_back({start + double(i) * span / n, start + double(i + 1) * span / n, pieces[i].toStdString()});
    words = std::move(out);
}

CaptionLine CaptionLine::fromJson(const Json::Value& v) {
    Json::object(v, "caption line");
    CaptionLine line;
    line.id = ModelJson::requireUuid(v, "id");
    for (const auto& w : Json::requireArray(v, "words")) line.words.push_back(CaptionWord::fromJson(w));
    return line;
}

Json::Value CaptionLine::toJson() const {
    Json::Value v = Json::Value::object();
    v["id"] = id;
    Json::Value list = Json::Value::array();
    for (const auto& w : words) list.push_back(w.toJson());
    v["words"] = std::move(list);
    return v;
}

}  // namespace kivo
