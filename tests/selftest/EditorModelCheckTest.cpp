#include <gtest/gtest.h>

#include <QProcess>

TEST(EditorModelCheck, AllCheckLinesPassInOrder) {
    QProcess kivo;
    kivo.start(KIVO_BINARY, {"--selftest", "editor"});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    QString out = QString::fromUtf8(kivo.readAllStandardOutput());
    EXPECT_EQ(kivo.exitCode(), 0) << out.toStdString();
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 23) << out.toStdString();
    EXPECT_EQ(lines[7], QString::fromUtf8("  zooms: 1.4–5.2 (2 focus), 9.4–13.3 (1 focus)"));
    EXPECT_EQ(lines[13], QString::fromUtf8("  ok   eases in (1.42× at 1.6 s)"));
    EXPECT_EQ(lines[18], QString::fromUtf8("  ok   follow mode tracks the cursor (x 0.56 at 12.5 s)"));
    EXPECT_EQ(lines[21], "  ok   content keeps the recording's shape inside the padding");
    EXPECT_EQ(lines.last(), "PASS editor");
}
