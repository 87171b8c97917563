#pragma once

#include <gtest/gtest.h>

#include <QLocale>

#include <fstream>
#include <memory>

#include "doubles/FakePlayer.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/EditorSession.h"
#include "editor/FakeEditorBackend.h"
#include "model/PresetStore.h"
#include "platform/SettingsStore.h"

namespace kivo::test {

// A session on a 60 s recording whose movie is a stand-in file, with the scripted
// backend and player, and a settings file and style presets of its own.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void open(EditProject project = EditProject::make(60), std::optional<EventLog> log = std::nullopt,
              bool hasCamera = false) {
        // A stand-in movie: saving needs the recording in its place.
        std::error_code missing;
        if (!std::filesystem::exists(movie, missing)) std::ofstream(movie) << "movie";
        EditorDocument doc;
        doc.project = std::move(project);
        doc.log = std::move(log);
        doc.hasCamera = hasCamera;
        auto fakePlayer = std::make_unique<FakePlayer>();
        player = fakePlayer.get();
        EditorSession::Setup setup{
            movie,           VideoInfo{60, 1920, 1080, 0}, std::move(doc), std::move(fakePlayer), backend,
            dir / "Exports", [this] { return clock; }};
        session = std::make_unique<EditorSession>(std::move(setup));
        // The preview is built on a worker and handed over through the event
        // loop; a loaded machine can take seconds, so the wait only guards a hang.
        ASSERT_TRUE(spinUntil([&] { return player->currentItem() != nullptr; }, 30000));
    }

    TempDir dir;
    std::filesystem::path movie = dir / "Demo.mp4";
    std::shared_ptr<FakeEditorBackend> backend = std::make_shared<FakeEditorBackend>();
    FakePlayer* player = nullptr;
    std::unique_ptr<EditorSession> session;
    SettingsStore settings{dir / "KIVO.conf"};
    PresetStore presets{dir / "support", settings};
    double clock = 100;
};

}  // namespace kivo::test
