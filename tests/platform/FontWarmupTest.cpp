#include "platform/linux/FontWarmup.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QStringList>

namespace kivo {
namespace {

// The launch makes the warm-up before the application object and may return
// before announcing it (a second instance hands over and quits): every way of
// ending must return, and an announced warm-up leaves Qt's font list filled.
TEST(FontWarmup, EndsWhetherOrNotTheApplicationWasAnnounced) {
    { FontWarmup neverAnnounced; }
    {
        FontWarmup waitedBeforeAnnounced;
        waitedBeforeAnnounced.wait();
        waitedBeforeAnnounced.applicationMade();
        waitedBeforeAnnounced.wait();
    }
    FontWarmup announced;
    announced.applicationMade();
    announced.wait();
    announced.wait();
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
}

}  // namespace
}  // namespace kivo
