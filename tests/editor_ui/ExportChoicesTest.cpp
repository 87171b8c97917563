/*
 * Checks how stored export settings become export choices: each row writes into a new settings
 * file, reads it back through ExportChoices::read() and compares the whole result. A resolution or
 * frame rate outside the table gives way to 1080 or 60, while codec text passes through unchanged.
 * The other tests pin down the option table, in menu order, and the text of the size line.
 */
#include <gtest/gtest.h>

#include "doubles/TempDir.h"
#include "editor_ui/ExportChoices.h"
#include "platform/SettingsStore.h"

using namespace kivo;

TEST(ExportChoices, StoredValuesOutsideTheTableFallBackToDefaults) {
    struct Row {
        const char* name;
        std::function<void(SettingsStore&)> store;
        ExportChoices expected;
    };
    const std::vector<Row> rows{
        {"nothing stored", [](SettingsStore&) {}, {1080, 60, "h264"}},
        {"table values",
         [](SettingsStore& s) {
             s.setNumber("exportShortSide", 2160);
             s.setInteger("exportFPS", 30);
             s.setString("exportCodec", "hevc");
         },
         {2160, 30, "hevc"}},
        {"zero frame rate", [](SettingsStore& s) { s.setInteger("exportFPS", 0); }, {1080, 60, "h264"}},
        {"negative frame rate", [](SettingsStore& s) { s.setInteger("exportFPS", -25); }, {1080, 60, "h264"}},
        {"odd frame rate", [](SettingsStore& s) { s.setInteger("exportFPS", 24); }, {1080, 60, "h264"}},
        {"zero short side", [](SettingsStore& s) { s.setNumber("exportShortSide", 0); }, {1080, 60, "h264"}},
        {"huge short side", [](SettingsStore& s) { s.setNumber("exportShortSide", 1e9); }, {1080, 60, "h264"}},
        {"text short side", [](SettingsStore& s) { s.setString("exportShortSide", "big"); }, {1080, 60, "h264"}},
        // The codec text is kept: only exactly "hevc" exports as HEVC.
        {"upper-case codec", [](SettingsStore& s) { s.setString("exportCodec", "HEVC"); }, {1080, 60, "HEVC"}},
    };
    for (const Row& row : rows) {
        // A new folder for each row, so a key stored by one cannot reach the next.
        test::TempDir dir;
        SettingsStore settings(dir.path() / "KIVO.conf");
        row.store(settings);
        EXPECT_EQ(ExportChoices::read(settings), row.expected) << row.name;
    }
    // The inner parentheses keep the commas in the braces from splitting the macro's argument.
    EXPECT_FALSE((ExportChoices{1080, 60, "HEVC"}.isHEVC()));
    EXPECT_TRUE((ExportChoices{1080, 60, "hevc"}.isHEVC()));
}

TEST(ExportChoices, OptionTableInMenuOrder) {
    std::vector<QString> labels;
    for (const auto& o : ExportChoices::resolutions()) labels.push_back(o.label + "=" + QString::number(o.value));
    for (const auto& o : ExportChoices::frameRates()) labels.push_back(o.label + "=" + QString::number(o.value));
    for (const auto& o : ExportChoices::formats()) labels.push_back(o.label + "=" + QString::fromStdString(o.value));
    EXPECT_EQ(labels, (std::vector<QString>{"720p=720", "1080p=1080", "1440p=1440", "4K=2160", "30 fps=30", "60 fps=60",
                                            "H.264 (most compatible)=h264", "HEVC (smaller files)=hevc"}));
}

TEST(ExportChoices, SizeLine) {
    // Tenths are cut off, not rounded: 65.37 s gives 1:05.3 and not 1:05.4. Seconds below ten get
    // a leading zero.
    EXPECT_EQ(ExportChoices::sizeLine({1920, 1080}, 65.37), "1920 × 1080, 1:05.3");
    EXPECT_EQ(ExportChoices::sizeLine({2160, 3840}, 5), "2160 × 3840, 0:05.0");
}
