// The editor's Share command over the account and the upload queue.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "app/AppShareAccess.h"
#include "cloud/AuthService.h"
#include "cloud/MemorySecretStore.h"
#include "cloud/UploadManager.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/Keychain.h"
#include "platform/NetworkWatch.h"
#include "platform/SettingsStore.h"
#include "platform/net/HttpClient.h"

using namespace kivo;
namespace fs = std::filesystem;

// Takes one account from signed in to signed out and shares a file in each state; only the first
// file may reach the queue.
TEST(AppShareAccess, FollowsTheAccountAndQueuesTheRecordingWhileSignedIn) {
    test::TempDir dir;
    SettingsStore standard(dir / "standard.conf");
    SettingsStore defaults(dir / "suite.conf");
    // An account restored from the settings: signed in without the network.
    defaults.setString("accountEmail", "me@example.com");
    defaults.setString("accountUserID", "user-1");
    HttpClient http;
    // Secrets are kept in memory, so the user's own keychain is left alone.
    Keychain keychain("com.brasko.kivo.auth.test", std::make_unique<test::MemorySecretStore>());
    const BackendConfig config{"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9", "key"};
    AuthService auth(http, keychain, defaults, config);

    // Declared before the manager, whose upload function refers to it, so it outlives that
    // function.
    std::vector<fs::path> attempted;
    UploadManager::Environment e;
    e.http = &http;
    e.auth = &auth;
    e.config = config;
    e.standard = &standard;
    e.defaults = &defaults;
    e.storeFile = dir / "uploads.json";
    e.cacheFolder = dir / "cache";
    e.libraryFolder = dir / "library";
    // std::ofstream creates no folders; without this the two movies would silently not exist.
    fs::create_directories(e.libraryFolder);
    const fs::path first = e.libraryFolder / "First.mp4";
    const fs::path second = e.libraryFolder / "Second.mp4";
    std::ofstream(first) << "movie";
    std::ofstream(second) << "movie";
    // The upload function only notes the file and ends, so the queue can be watched without a
    // transfer. Both paths were built before e is moved away here.
    UploadManager uploads(std::move(e), [&](std::string, fs::path file) -> QCoro::Task<void> {
        attempted.push_back(file);
        co_return;
    });

    AppShareAccess share(auth, uploads);
    int changes = 0;
    QObject::connect(&share, &ShareAccess::signedInChanged, [&] { ++changes; });
    EXPECT_TRUE(share.signedIn());

    // uploads.json is read on a worker; a share asked before that waits for it.
    ASSERT_TRUE(test::spinUntil([&] { return uploads.loaded(); }));
    share.shareProject(first);
    // The record must be there as soon as the call returns, while the attempt may start later and
    // is waited for below.
    EXPECT_TRUE(uploads.record(UploadManager::keyFor(first))) << "queued at once";
    EXPECT_TRUE(test::spinUntil([&] { return !attempted.empty(); }));

    auth.signOut();
    // Exactly one signal: the sign-in was already there when the counter was connected.
    EXPECT_EQ(changes, 1) << "the button hears of the sign-out";
    EXPECT_FALSE(share.signedIn());
    share.shareProject(second);
    // keyFor() gives the key the queue would use for this file, so an empty result means that it
    // was not taken in.
    EXPECT_FALSE(uploads.record(UploadManager::keyFor(second))) << "nothing is queued for nobody";
}
