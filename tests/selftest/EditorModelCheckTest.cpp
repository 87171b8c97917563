#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

#include "selftest/SyntheticLog.h"

namespace {

struct Span {
    double start = 0;
    double end = 0;
    int focusPoints = 0;
};

// The automatic zooms of a log by the rules: a click zooms from 0.6 s before
// it until 2.2 s after it (or until a drag ends up to 1.5 s later, + 0.8 s);
// a zoom starting less than 1.2 s after the previous one's end joins it; a
// zoom is at least 1.4 s long within the recording; a right click adds none.
std::vector<Span> zoomsByTheRules(const kivo::EventLog& log) {
    using Kind = kivo::EventLog::Event::Kind;
    std::vector<double> dragEnds;
    for (const auto& e : log.events)
        if (e.type == Kind::drag) dragEnds.push_back(e.t + 0.8);
    std::vector<std::pair<double, double>> clicks;  // time, hold end
    for (const auto& e : log.events) {
        if (e.type != Kind::down || e.button == "right") continue;
        double until = e.t + 2.2;
        double longest = until;
        for (double d : dragEnds)
            if (d > e.t && d < until + 1.5) longest = std::max(longest, d);
        clicks.emplace_back(e.t, longest);
    }
    std::vector<Span> zooms;
    for (const auto& [t, until] : clicks) {
        const double start = std::max(0.0, t - 0.6);
        const double end = std::min(until, log.duration);
        if (!zooms.empty() && start - zooms.back().end < 1.2) {
            zooms.back().end = std::max(zooms.back().end, end);
            ++zooms.back().focusPoints;
        } else {
            zooms.push_back({start, end, 1});
        }
    }
    for (auto& z : zooms)
        if (z.end - z.start < 1.4) z.end = std::min(z.start + 1.4, log.duration);
    return zooms;
}

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// The magnification inside a zoom: it rises over its first 0.45 s and falls
// over its last 0.45 s.
double scaleByTheRules(const Span& zoom, double scale, double t) {
    const double ramp = std::min(smoothstep((t - zoom.start) / 0.45), smoothstep((zoom.end - t) / 0.45));
    return 1 + (scale - 1) * ramp;
}

double number(const QRegularExpressionMatch& m, int group) {
    return m.captured(group).toDouble();
}

}  // namespace

// The self-test's own checks all pass, and what it prints of the zooms of its
// log agrees with the zoom rules worked out here from the same log.
TEST(EditorModelCheck, ChecksPassAndZoomsFollowTheRules) {
    QProcess kivo;
    kivo.start(KIVO_BINARY, {"--selftest", "editor"});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    const QString out = QString::fromUtf8(kivo.readAllStandardOutput());
    const std::string shown = out.toStdString();
    EXPECT_EQ(kivo.exitCode(), 0) << shown;
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "PASS editor");
    EXPECT_FALSE(out.contains("  FAIL")) << shown;
    EXPECT_GE(out.count("  ok   "), 1) << shown;

    const kivo::EventLog log = kivo::SelfTest::syntheticLog();
    const std::vector<Span> expected = zoomsByTheRules(log);
    ASSERT_FALSE(expected.empty());

    // "  zooms: 1.4–5.2 (2 focus), ...", at least to a tenth of a second.
    const QString zoomLine = lines.filter(QRegularExpression("^  zooms: ")).value(0);
    QRegularExpression span(QString::fromUtf8("(\\d+(?:\\.\\d+)?)–(\\d+(?:\\.\\d+)?) \\((\\d+) focus\\)"));
    std::vector<Span> printed;
    for (auto it = span.globalMatch(zoomLine); it.hasNext();) {
        const auto m = it.next();
        printed.push_back({number(m, 1), number(m, 2), m.captured(3).toInt()});
    }
    ASSERT_EQ(printed.size(), expected.size()) << shown;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(printed[i].start, expected[i].start, 0.05 + 1e-9);
        EXPECT_NEAR(printed[i].end, expected[i].end, 0.05 + 1e-9);
        EXPECT_EQ(printed[i].focusPoints, expected[i].focusPoints);
    }

    // "eases in (1.42× at 1.6 s)": the first zoom's ramp at that time, at scale 2.
    QRegularExpression easing(QString::fromUtf8("eases in \\((\\d+\\.\\d+)× at (\\d+\\.\\d+) s\\)"));
    const auto eased = easing.match(out);
    ASSERT_TRUE(eased.hasMatch()) << shown;
    const double at = number(eased, 2);
    EXPECT_GT(at, expected[0].start);
    EXPECT_LT(at, expected[0].start + 0.45) << "the time shown lies in the ramp";
    EXPECT_NEAR(number(eased, 1), scaleByTheRules(expected[0], 2.0, at), 0.005 + 1e-9);

    // "follow mode tracks the cursor (x 0.56 at 12.5 s)": a smoothed pointer
    // track never leaves the span of the pointer's own positions.
    QRegularExpression follow("follow mode tracks the cursor \\(x (\\d+\\.\\d+) at");
    const auto followed = follow.match(out);
    ASSERT_TRUE(followed.hasMatch()) << shown;
    double lowest = 1, highest = 0;
    for (const auto& e : log.events) {
        if (!e.x) continue;
        const auto& area = log.captureRects.front();
        const double x = (*e.x - area.x) / area.width;
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
    }
    EXPECT_GE(number(followed, 1), lowest - 0.005);
    EXPECT_LE(number(followed, 1), highest + 0.005);
}
