/*
 * Assembles what an UploadManager needs from parts a test can steer and inspect. The fixture's
 * members are the state; environment() hands the manager pointers to them and callbacks that write
 * back into them, and makeManager() builds the manager on top and waits for its records. A test
 * therefore sets disk, transcriber or the files on disk before making the manager, and the fixture
 * has to outlive it.
 */
#pragma once

// The pieces an upload queue runs on, against the stand-in backend: a signed-in
// account (keychain in memory), the two settings stores, a library and cache
// folder, a network watch the test drives and a clipboard that is a string.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "MemorySecretStore.h"
#include "cloud/AuthService.h"
#include "cloud/Intelligence.h"
#include "cloud/UploadManager.h"
#include "cloud/UploadRenderer.h"
#include "doubles/FakeNetworkWatch.h"
#include "doubles/StandIn.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/Keychain.h"
#include "platform/SettingsStore.h"

namespace kivo::test {

struct UploadFixture {
    // Declared first because the paths below derive from it, and members are destroyed in reverse
    // order, so the folder goes last. In the same way keychain and defaults must stand above auth,
    // whose initialiser uses them.
    TempDir dir;
    StandIn& server;
    std::unique_ptr<Keychain> keychain{
        std::make_unique<Keychain>("com.brasko.kivo.auth.test", std::make_unique<MemorySecretStore>())};
    SettingsStore standard{dir / "standard.conf"};
    SettingsStore defaults{dir / "suite.conf"};
    std::unique_ptr<AuthService> auth{
        std::make_unique<AuthService>(server.http(), *keychain, defaults, server.config())};
    std::shared_ptr<FakeNetworkWatch::Control> network = std::make_shared<FakeNetworkWatch::Control>();
    UploadRenderer renderer;
    std::optional<std::string> clipboard;
    std::vector<std::string> linksReported;
    Intelligence::Transcriber transcriber;                // none: the platform's recogniser
    UploadStore::Disk disk = UploadStore::Disk::files();  // how uploads.json is read and written

    explicit UploadFixture(StandIn& s) : server(s) {
        // A std::ofstream doesn't create missing folders, so both must exist before a test writes
        // a recording or a cached copy.
        std::filesystem::create_directories(library());
        std::filesystem::create_directories(cache());
    }

    std::filesystem::path library() const { return dir / "library"; }
    std::filesystem::path cache() const { return dir / "cache"; }
    std::filesystem::path store() const { return dir / "uploads.json"; }

    void signIn() { wait(auth->signIn(StandIn::email, StandIn::password)); }

    // The default retry of 3'600'000 ms is one hour, so the timer stays out of tests that don't
    // pass a shorter one.
    UploadManager::Environment environment(std::chrono::milliseconds retry = std::chrono::milliseconds(3'600'000)) {
        UploadManager::Environment e;
        e.http = &server.http();
        e.auth = auth.get();
        e.config = server.config();
        e.standard = &standard;
        e.defaults = &defaults;
        e.storeFile = store();
        e.cacheFolder = cache();
        e.libraryFolder = library();
        // The watch is new for each environment but shares the control, so network->report() still
        // reaches it after the manager has taken it over.
        e.network = std::make_unique<FakeNetworkWatch>(network);
        e.copyToClipboard = [this](const std::string& link) { clipboard = link; };
        e.renderer = &renderer;
        e.retryInterval = retry;
        e.transcriber = transcriber;
        e.disk = disk;
        return e;
    }

    std::unique_ptr<UploadManager> makeManager(UploadManager::AttemptFn attempt = {},
                                               std::chrono::milliseconds retry = std::chrono::milliseconds(3'600'000)) {
        auto m = std::make_unique<UploadManager>(environment(retry), std::move(attempt));
        m->onLinkReady = [this](const std::string& link) { linksReported.push_back(link); };
        // Loading ends after the constructor returns, so records read earlier could be missing. A
        // timeout marks the test as failed but still returns the manager.
        EXPECT_TRUE(spinUntil([&] { return m->loaded(); })) << "uploads.json was never read";
        return m;
    }
};

}  // namespace kivo::test
