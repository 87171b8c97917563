// The recording card, its upload badge and the detail's share control: what
// each shows for each upload state.
#include <gtest/gtest.h>

#include <QApplication>

#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "library/ThumbnailCache.h"
#include "panels/RecordingCard.h"
#include "panels/RecordingDetail.h"
#include "panels/UploadBadge.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"

namespace kivo {
namespace {

// Builds a record from the fields a case cares about; by default it has no progress, no error and
// no slug, and a failure counts as permanent.
UploadRecord record(UploadRecord::State state, double progress = 0, bool transient = false,
                    std::optional<std::string> error = {}, std::optional<std::string> slug = {}) {
    UploadRecord r;
    r.state = state;
    r.progress = progress;
    r.transient = transient;
    r.error = std::move(error);
    r.slug = std::move(slug);
    return r;
}

TEST(UploadBadge, ShowsEachStateInItsWordsAndColour) {
    // The expected secondary colour comes from the same palette that look() is given, so the test
    // doesn't depend on the desktop's theme.
    const QPalette palette = QApplication::palette();
    const QColor secondary = Brand::secondary(palette), orange(255, 149, 0);
    using S = UploadRecord::State;
    struct Case {
        std::optional<UploadRecord> record;
        bool progressRow;
        QString text, symbol;
        QColor color;
        QString tooltip;
    };
    // States with a progress row have no symbol, and the others have one. For a failure the
    // transient flag alone picks the wording, "Will retry" or "Upload failed"; the error only
    // fills the tooltip, which stays empty without one.
    const std::vector<Case> cases = {
        {std::nullopt, false, "Local", "internaldrive", secondary, ""},
        {record(S::queued), false, "Waiting to upload", "clock", secondary, ""},
        {record(S::preparing, 0), true, "Preparing 0%", "", Brand::deepBlue(), ""},
        {record(S::uploading, 0.5), true, "50%", "", Brand::blue(), ""},
        {record(S::uploading, 0.999), true, "99%", "", Brand::blue(), ""},  // truncated, never rounded up
        {record(S::processing), false, "Processing", "sparkles", Brand::blue(), ""},
        {record(S::ready), false, "Shared", "checkmark.circle", secondary, ""},
        {record(S::failed, 0, true, "offline"), false, "Will retry", "exclamationmark.triangle.fill", orange,
         "offline"},
        {record(S::failed, 0, false, "refused"), false, "Upload failed", "exclamationmark.triangle.fill", orange,
         "refused"},
        {record(S::failed), false, "Upload failed", "exclamationmark.triangle.fill", orange, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const UploadBadge::Look look = UploadBadge::look(c.record, palette);
        EXPECT_EQ(look.progressRow, c.progressRow);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.tooltip, c.tooltip);
    }
    // The bar's tint: secondary while preparing, blue while uploading.
    EXPECT_EQ(UploadBadge::look(record(S::preparing, 0.2), palette).barTint, secondary);
    // The bar matches the text's blue here, while in the preparing state the text is deep blue and
    // the bar secondary.
    EXPECT_EQ(UploadBadge::look(record(S::uploading, 0.2), palette).barTint, Brand::blue());
    // The bar gets the exact fraction; only the text is cut to whole percents.
    EXPECT_DOUBLE_EQ(UploadBadge::look(record(S::uploading, 0.5), palette).progress, 0.5);
}

TEST(UploadBadge, PercentTruncatesAndStaysInRange) {
    // 0.005 is half a percent and gives 0, and values outside 0 to 1 are held to 0 or 100. NaN
    // needs its own care, because converting it to int is undefined.
    const std::vector<std::pair<double, int>> cases = {{0, 0},   {0.005, 0}, {0.5, 50}, {0.999, 99},
                                                       {1, 100}, {1.7, 100}, {-0.2, 0}, {std::nan(""), 0}};
    for (auto [progress, percent] : cases) EXPECT_EQ(UploadBadge::percent(progress), percent) << progress;
}

TEST(UploadBadge, WidgetFollowsItsRecord) {
    UploadBadge badge;
    EXPECT_EQ(badge.currentLook().text, "Local");
    badge.setRecord(record(UploadRecord::State::failed, 0, true, "The network is down."));
    EXPECT_EQ(badge.currentLook().text, "Will retry");
    EXPECT_EQ(badge.toolTip(), "The network is down.");
    // This record has no error, so the tooltip of the failure before it must be cleared and not
    // left standing.
    badge.setRecord(record(UploadRecord::State::uploading, 0.25));
    EXPECT_EQ(badge.currentLook().text, "25%");
    EXPECT_TRUE(badge.toolTip().isEmpty());
}

TEST(RecordingDetail, ShareControlByRecordAndSignIn) {
    using S = UploadRecord::State;
    using C = RecordingDetail::ShareControl;
    struct Case {
        std::optional<UploadRecord> record;
        bool signedIn;
        C control;
    };
    // Being signed in matters only where there is no record yet. A failed upload offers a retry
    // with or without it, and one that is waiting, running or done offers nothing.
    const std::vector<Case> cases = {
        {std::nullopt, true, C::uploadAndGetLink},
        {std::nullopt, false, C::signInToShare},
        {record(S::failed, 0, true), true, C::retry},
        {record(S::failed), false, C::retry},
        {record(S::queued), true, C::none},
        {record(S::uploading, 0.4), false, C::none},
        {record(S::ready), true, C::none},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordingDetail::shareControlFor(c.record, c.signedIn), c.control);

    // The link is offered as soon as there is a slug, whatever the state.
    EXPECT_FALSE(RecordingDetail::offersLink(std::nullopt));
    EXPECT_FALSE(RecordingDetail::offersLink(record(S::ready)));
    EXPECT_TRUE(RecordingDetail::offersLink(record(S::uploading, 0.3, false, {}, "abc")));
    EXPECT_TRUE(RecordingDetail::offersLink(record(S::failed, 0, false, "x", "abc")));
}

TEST(RecordingCard, DurationAndDateTexts) {
    // Seconds are rounded before they are split into minutes, so 59.6 becomes 60 and shows as
    // 1:00, not 0:60. There is no hours part: 3725 is 62 times 60 plus 5. Negative values show as
    // 0:00.
    const std::vector<std::pair<double, const char*>> durations = {{0, "0:00"},  {4.4, "0:04"},   {59.6, "1:00"},
                                                                   {65, "1:05"}, {3725, "62:05"}, {-3, "0:00"}};
    for (auto [seconds, text] : durations) EXPECT_EQ(RecordingCard::durationText(seconds), text) << seconds;

    // Passing the locale keeps the result the same on any machine. It decides between the 12 and
    // 24 hour clock, while the month stays in front of the day in both.
    const QDateTime at(QDate(2026, 3, 7), QTime(14, 5));
    EXPECT_EQ(RecordingCard::dateText(at, QLocale(QLocale::English, QLocale::UnitedStates)), "Mar 7, 2:05 PM");
    EXPECT_EQ(RecordingCard::dateText(at, QLocale(QLocale::English, QLocale::UnitedKingdom)), "Mar 7, 14:05");
}

TEST(RecordingCard, UnreadableMovieKeepsThePlaceholderAndNoDuration) {
    test::TempDir dir;
    const auto movie = dir / "KIVO broken.mp4";
    {
        // The name ends in .mp4 but the content is text, so the file exists and can be opened, yet
        // gives no frame.
        std::FILE* f = std::fopen(movie.c_str(), "wb");
        std::fputs("not a movie", f);
        std::fclose(f);
    }
    ThumbnailCache cache(dir / "cache");
    // 11 is the length in bytes of the text written above; the null pointer means there is no
    // upload queue.
    RecordingCard card({movie, QDateTime(QDate(2026, 3, 7), QTime(14, 5)), 11}, cache, nullptr);
    card.resize(300, RecordingCard::heightFor(300));
    // The load comes back (empty) through the main loop: the card asked
    // first, on the same queue, so its answer is in once this one is.
    bool loaded = false;
    cache.request(movie, nullptr, [&](ThumbnailCache::Entry) { loaded = true; });
    ASSERT_TRUE(test::spinUntil([&] { return loaded; }));
    EXPECT_FALSE(card.hasThumbnail());
    EXPECT_FALSE(card.duration());
    // A failed load must leave nothing on disk. The directory may not have been created at all,
    // and is_empty throws for a missing path, so exists is asked first.
    EXPECT_TRUE(!std::filesystem::exists(dir / "cache") || std::filesystem::is_empty(dir / "cache"));
    // Without an upload queue: "Local", no copy button.
    EXPECT_EQ(card.badge()->currentLook().text, "Local");
    EXPECT_TRUE(card.copyButton()->isHidden());
}

}  // namespace
}  // namespace kivo
