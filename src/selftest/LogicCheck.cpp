/*
 * Feeds fixed inputs to the pause, caption, upload size and outline code and compares the results
 * with values worked out by hand. The blocks are independent and share only the running result, so
 * a failure in one does not keep the others from reporting. No file, window or event loop is used
 * here.
 */
#include "selftest/LogicCheck.h"

#include <cmath>
#include <string>
#include <vector>

#include "cloud/Captions.h"
#include "cloud/Transcoder.h"
#include "model/BubbleOutlineStyle.h"
#include "model/PauseTimeline.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {

// One timescale for inputs and expectations, so that times can be compared for equality.
MediaTime at(double seconds) {
    return MediaTime::fromSeconds(seconds, 48000);
}

// Host time in, movie time out. An expected nullopt means the sample must be dropped, which is
// different from landing at 0.
bool lands(const PauseTimeline& timeline, double host, std::optional<double> expected) {
    const auto out = timeline.outputTime(at(host));
    if (!expected) return !out.has_value();
    return out.has_value() && *out == at(*expected);
}

}  // namespace

bool logic() {
    bool ok = true;
    // check() comes first so that every label is printed even after a failure.
    auto run = [&ok](bool condition, const std::string& label) { ok = check(condition, label) && ok; };

    PauseTimeline none;
    // Each timeline is a copy of the one before, carried further: a is still paused, b resumed
    // after 5 s, c adds a pause of 1.5 s, and d adds one with repeated calls.
    PauseTimeline a;
    a.pause(at(20));
    PauseTimeline b = a;
    b.resume(at(25));
    PauseTimeline c = b;
    c.pause(at(40));
    c.resume(at(41.5));
    PauseTimeline d = c;
    d.pause(at(60));
    // The second pause and the second resume must change nothing: the pause runs from 60 to 62, so
    // 62 maps to 62 - (5 + 1.5 + 2) = 53.5. Counting from 61 would give 54.5.
    d.pause(at(61));
    d.resume(at(62));
    d.resume(at(70));
    run(lands(none, 10, 10), "no pause: time unchanged");
    run(lands(a, 19.9, 19.9), "sample before pause kept");
    run(lands(a, 21, std::nullopt), "sample while paused dropped");
    run(lands(b, 22, std::nullopt), "late sample from the pause dropped");
    run(lands(b, 25, 20), "first sample after resume lands where pause began");
    run(lands(b, 30, 25), "later samples shifted by pause length");
    // 50 - 5 - 1.5 = 43.5, while 39 lies before the second pause and loses only the first 5 s.
    run(lands(c, 50, 43.5), "two pauses add up");
    run(lands(c, 39, 34), "sample between pauses only shifted by first");
    run(lands(d, 62, 53.5), "double pause/resume ignored");

    // Words carry their own leading space, as the joined text below relies on cues being trimmed.
    // After the first sentence 53 characters over 4.8 s remain, more than one cue may hold by
    // either limit, so they have to be split.
    const std::vector<Cue> words{{0.2, 0.5, " Hello"}, {0.5, 0.9, " everyone."}, {1.2, 1.5, " Today"},
                                 {1.5, 1.8, " we're"}, {1.8, 2.1, " looking"},   {2.1, 2.3, " at"},
                                 {2.3, 2.6, " the"},   {2.6, 3.4, " dashboard"}, {3.4, 3.6, " and"},
                                 {3.6, 4.4, " its"},   {4.4, 6.0, " settings"}};
    const auto cues = Captions::cues(words);
    run(!cues.empty() && cues[0].start == 0.2 && cues[0].end == 0.9 && cues[0].text == "Hello everyone.",
        "cue breaks after a sentence");
    bool shortCues = true;
    std::string joined;
    for (const Cue& cue : cues) {
        shortCues = shortCues && Captions::length(cue.text) <= 42 && cue.end - cue.start <= 4.1;
        // Joining the cues with single spaces must give back the full text, which exposes a word
        // lost or doubled at a break.
        joined += (joined.empty() ? "" : " ") + cue.text;
    }
    run(shortCues, "cues stay short");
    run(joined == "Hello everyone. Today we're looking at the dashboard and its settings", "cues keep every word");
    const std::string vtt = Captions::vtt(cues);
    // A prefix test: only the header and the first cue are fixed, so the later breaks may move.
    run(vtt.rfind("WEBVTT\n\n1\n00:00:00.200 --> 00:00:00.900\nHello everyone.\n", 0) == 0, "VTT format");
    // 3725.5 s is 1 h (3600) + 2 min (120) + 5.5 s.
    run(Captions::timestamp(3725.5) == "01:02:05.500", "VTT timestamp");

    // The quotes around the title must go, and the summary's second line must be joined to the
    // first with a space.
    const auto plain = Captions::parseSuggestion(
        "TITLE: \"Quarterly Dashboard Walkthrough\"\nSUMMARY: Walks through the dashboard.\nIt covers settings.");
    run(plain.title == "Quarterly Dashboard Walkthrough", "title parsed");
    run(plain.summary == "Walks through the dashboard. It covers settings.", "summary parsed");
    const auto markdown = Captions::parseSuggestion(
        "**Title:** API Testing Session\n\n**Summary:** The speaker tests audio. They mention APIs.");
    run(markdown.title == "API Testing Session" && markdown.summary == "The speaker tests audio. They mention APIs.",
        "markdown-styled reply parsed");
    info(vtt);

    const QSizeF source(3024, 1964);
    // The height limits: 3024 × 720 / 1964 = 1108.6, and the expected width drops the fraction.
    // For 1080 the same sum gives 1662.9, expected as 1662.
    const QSizeF hd720 = Transcoder::outputSize(source, UploadProfile::hd720);
    run(hd720 == QSizeF(1108, 720), "720p: 3024×1964 → 1108×720 (short side within the 720p limit)");
    run(Transcoder::outputSize(source, UploadProfile::hd1080) == QSizeF(1662, 1080), "1080p: → 1662×1080");
    run(Transcoder::outputSize(source, UploadProfile::uhd4k) == source, "4K: never upscales");
    // The caps turn with the picture, so a portrait source gets 720 across and 1280 down.
    const QSizeF portrait = Transcoder::outputSize(QSizeF(1964, 3024), UploadProfile::hd720);
    run(portrait.width() <= 720 && portrait.height() <= 1280, "720p portrait stays within both caps");

    bool roundTrip = true;
    for (const std::string& preset : BubbleOutlineStyle::presets()) {
        const auto color = BubbleOutlineStyle::nsColor(preset);
        // The colour is tested before it is dereferenced, so an unreadable preset fails the check
        // instead of crashing.
        roundTrip = roundTrip && color && BubbleOutlineStyle::hex(*color) == preset;
    }
    run(roundTrip, "outline colors round-trip through hex");
    run(!BubbleOutlineStyle::nsColor("none"), "outline \"none\" draws no border");
    return ok;
}

}  // namespace kivo::SelfTest
