/*
 * Checks the editing model against fixed numbers: splits, speeds, cuts and trims on a 20 s source,
 * then zoom regions from a synthetic log, the zoom over time and the canvas geometry. The steps
 * build on each other, as the timeline edits act on one project in turn and the regions found are
 * handed to the evaluator. A failed check lowers the verdict and the run goes on, so steps that
 * index segments or zooms first test that there are enough.
 */
#include "selftest/EditorModelCheck.h"

#include "render/FrameRenderer.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/EditProject.h"
#include "model/ZoomEvaluator.h"
#include "selftest/SelfTest.h"
#include "selftest/SyntheticLog.h"

namespace kivo::SelfTest {

namespace {

using Pairs = std::vector<std::pair<double, double>>;

Pairs spans(const EditProject& p) {
    Pairs out;
    for (const auto& s : p.segments) out.emplace_back(s.start, s.end);
    return out;
}

// The output length: a segment of 7 s at 2× adds 3.5 s.
double duration(const EditProject& p) {
    double sum = 0;
    for (const auto& s : p.segments) sum += (s.end - s.start) / s.speed;
    return sum;
}

}  // namespace

bool editorModel() {
    bool ok = true;
    // check() comes first in the && so that it reports even after an earlier failure.
    auto run = [&ok](bool condition, const std::string& label) { ok = check(condition, label) && ok; };
    const double sourceDuration = 20;

    // Timeline.
    EditProject p = EditProject::make(sourceDuration);
    p.split(5);
    p.split(12);
    run(spans(p) == Pairs{{0, 5}, {5, 12}, {12, 20}}, "split at 5 s and 12 s");
    bool twoOrMore = p.segments.size() >= 2;
    if (twoOrMore) p.setSpeed(2, p.segments[1].id);
    // 5 + 7 / 2 + 8 = 16.5.
    run(twoOrMore && std::abs(duration(p) - 16.5) < 1e-9, "middle segment at 2× → 16.5 s");
    // The first segment fills 5 s of output; the other 2 s run at 2× and cover 4 s of source, so 5
    // + 4 = 9.
    run(std::abs(p.sourceTime(7) - 9) < 1e-9, "output 7 s shows source 9 s (inside the 2× part)");
    auto at15 = p.outputTime(15);
    // Source 15 s is 3 s into the last segment, which starts at output 5 + 3.5 = 8.5 s.
    run(at15 && std::abs(*at15 - 11.5) < 1e-9, "source 15 s plays at output 11.5 s");
    if (twoOrMore) p.deleteSegment(p.segments[1].id);
    // 5 + 8 = 13 s remain, and source 8 s lay in the deleted part, so it has no output time.
    run(twoOrMore && duration(p) == 13 && !p.outputTime(8), "deleting a segment cuts it out");

    EditProject c = EditProject::make(sourceDuration);
    c.cut(4, 6);
    run(spans(c) == Pairs{{0, 4}, {6, 20}}, "cut 4–6 s");
    bool trimmable = c.segments.size() >= 2;
    if (trimmable) {
        c.trim(c.segments[0].id, 1, std::nullopt, sourceDuration);
        // Asks for a start of 3 s, inside the first segment, which ends at 4 s; the start is
        // expected to stop at 4.
        c.trim(c.segments[1].id, 3, std::nullopt, sourceDuration);
    }
    run(trimmable && spans(c) == Pairs{{1, 4}, {4, 20}}, "trims stay inside neighbours");

    // Automatic zoom regions.
    EventLog log = syntheticLog();
    auto zooms = EditProject::autoZooms(log, 2.0);
    std::string line = "  zooms: ";
    for (std::size_t i = 0; i < zooms.size(); ++i) {
        if (i) line += ", ";
        line += format("%.1f–%.1f (%d focus)", zooms[i].start, zooms[i].end, int(zooms[i].focus.size()));
    }
    info(line);
    run(zooms.size() == 2, "two zoom regions (clicks at 2 s and 3 s merge; right-click ignored)");
    if (zooms.size() == 2) {
        run(std::abs(zooms[0].start - 1.4) < 1e-9 && zooms[0].focus.size() == 2,
            "first zooms in 0.6 s before its click and pans to the second");
        run(std::abs(zooms[1].end - 13.3) < 1e-9, "the drag keeps the second zoom until the drag ends (13.3 s)");
        // The click at 300, 200 is stored as a share of the 1512 × 982 area, about 0.198 and
        // 0.204.
        bool focusOk = !zooms[0].focus.empty() && std::abs(zooms[0].focus[0].x - 300.0 / 1512) < 1e-9 &&
                       std::abs(zooms[0].focus[0].y - 200.0 / 982) < 1e-9;
        run(focusOk, "focus at the click, normalized");
    }

    // Zoom evaluation.
    EditProject z = EditProject::make(sourceDuration);
    z.zooms = zooms;
    ZoomEvaluator evaluator(z, &log, log.duration);
    // The times are chosen around the first region: before its start at 1.4 s, during the ease, on
    // the click at 2 s, on the way to the click at 3 s, and after it.
    auto s10 = evaluator.state(1.0);
    auto s16 = evaluator.state(1.6);
    auto s20 = evaluator.state(2.0);
    auto s27 = evaluator.state(2.7);
    auto s35 = evaluator.state(3.5);
    run(s10.scale == 1, "not zoomed before the region");
    run(s16.scale > 1 && s16.scale < 2, format("eases in (%.2f× at 1.6 s)", s16.scale));
    run(s20.scale == 2 && std::abs(s20.center.x - 300.0 / 1512) < 1e-6, "2× on the first click at 2 s");
    run(s20.center.x < s27.center.x && s27.center.x < s35.center.x, "pans between the clicks");
    run(std::abs(s35.center.x - 1200.0 / 1512) < 1e-6, "on the second click after it");
    // The second region ends at 13.3 s, so the scale must be exactly 1 again there and still above
    // 1 shortly before.
    bool easesOut = evaluator.state(13.3).scale == 1 && evaluator.state(13.0).scale > 1;
    run(easesOut, "eases out at the end");

    // Follow mode.
    z.followCursorAll = true;
    // z keeps its zoom regions, yet with the flag set the scale expected is 1.6, not the 2 of the
    // click zooms.
    ZoomEvaluator follow(z, &log, log.duration);
    auto f = follow.state(12.5);
    run(f.scale == 1.6 && f.center.x > 0.5, format("follow mode tracks the cursor (x %.2f at 12.5 s)", f.center.x));

    // Canvas.
    CanvasStyle canvas;
    canvas.aspect = CanvasStyle::Aspect::youtube;
    canvas.padding = 0.08;
    canvas.cornerRadius = 0.025;
    canvas.shadow = 0.5;
    canvas.backdrop = CanvasStyle::BackdropKind::wallpaper;
    canvas.wallpaper = "kivo-blue";
    canvas.gradientFrom = "#1D4ED8";
    canvas.gradientTo = "#0B1F4D";
    canvas.gradientAngle = 135;
    canvas.solid = "#0B1F4D";
    canvas.backdropBlur = 0;
    // The 1080 is the shorter side in both shapes, and the source size doesn't show in either
    // result.
    run(canvas.size(1080, 3024, 1964) == CanvasStyle::Size{1920, 1080}, "16:9 1080p canvas");
    canvas.aspect = CanvasStyle::Aspect::vertical;
    run(canvas.size(1080, 3024, 1964) == CanvasStyle::Size{1080, 1920}, "9:16 canvas");
    QRectF content = FrameRenderer::contentRect(QSizeF(1920, 1080), QSizeF(3024, 1964), 0.08);
    // 0.08 of the height of 1080 is 86.4, so the content may not start above 86; its shape must
    // stay near 3024 / 1964, about 1.54.
    run(content.y() >= 86 && std::abs(content.width() / content.height() - 3024.0 / 1964) < 0.01,
        "content keeps the recording's shape inside the padding");

    return ok;
}

}  // namespace kivo::SelfTest
