/*
 * Exercises Keychain twice: against the real secret service through a fixture, and against a
 * MemorySecretStore that can be made to refuse. Writes and deletes are queued without waiting and
 * return nothing, so the tests learn their effect from a later read, which test::wait blocks on.
 * That read takes its turn behind the earlier calls, which makes it the synchronisation point
 * before a value or the log is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "MemorySecretStore.h"
#include "doubles/LogText.h"
#include "doubles/Wait.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

using namespace kivo;

namespace {

// The real secret service, under a service name of its own. Outside the
// suite's harness a machine without a keyring skips; inside it the keyring is
// started for us, so a failure there is a failure.
class SecretServiceKeychain : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh UUID in the service name keeps items left by an earlier or parallel run from
        // being read here.
        keychain = std::make_unique<Keychain>("com.brasko.kivo.auth.test-" + Uuid::make(), Keychain::secretService());
        try {
            // The value is ignored: a missing item is a good answer too, and only a ReadError
            // means that no service replied.
            test::wait(keychain->readInBackground("probe"));
        } catch (const Keychain::ReadError& e) {
            if (std::getenv("KIVO_IN_SESSION")) FAIL() << "secret service did not answer under the test harness";
            GTEST_SKIP() << "no secret service answers on this session bus (run under tests/scripts/run-tests.sh)";
        }
    }
    std::optional<std::string> read(const std::string& account) {
        return test::wait(keychain->readInBackground(account));
    }
    std::unique_ptr<Keychain> keychain;
};

}  // namespace

TEST_F(SecretServiceKeychain, QueuedWritesAndDeletesApplyInOrder) {
    keychain->deleteInBackground("acct");
    EXPECT_EQ(read("acct"), std::nullopt);
    // Neither write is awaited. The read gives "two" only if both writes ran before it and in the
    // order they were queued.
    keychain->writeInBackground("one", "acct");
    keychain->writeInBackground("two", "acct");
    EXPECT_EQ(read("acct"), "two");
    keychain->deleteInBackground("acct");
    keychain->writeInBackground("three", "acct");
    EXPECT_EQ(read("acct"), "three");
    keychain->deleteInBackground("acct");
    keychain->deleteInBackground("acct");  // twice is harmless
    EXPECT_EQ(read("acct"), std::nullopt);
}

TEST_F(SecretServiceKeychain, ServicesAndAccountsAreSeparate) {
    Keychain other("com.brasko.kivo.auth.test-" + Uuid::make(), Keychain::secretService());
    keychain->writeInBackground("mine", "refresh_token");
    keychain->writeInBackground("unicode \u00e9\u2603", "other");
    EXPECT_EQ(read("refresh_token"), "mine");
    EXPECT_EQ(read("other"), "unicode \u00e9\u2603");
    EXPECT_EQ(test::wait(other.readInBackground("refresh_token")), std::nullopt);
    keychain->deleteInBackground("refresh_token");
    keychain->deleteInBackground("other");
    // Queued after both deletes, so by the time it answers the clean-up of both accounts has been
    // applied.
    EXPECT_EQ(read("refresh_token"), std::nullopt);
}

TEST(Keychain, FailuresAreReportedOrLogged) {
    auto memory = std::make_unique<test::MemorySecretStore>();
    // Taken before the move, which leaves memory null. The keychain owns the store from then on,
    // so this pointer is good only while the keychain lives.
    auto* store = memory.get();
    Keychain keychain("svc", std::move(memory));
    store->refuseWrites = true;
    keychain.writeInBackground("secret-value", "acct");
    // Waiting here also ensures that the refused write has been logged before the log text is
    // taken.
    EXPECT_EQ(test::wait(keychain.readInBackground("acct")), std::nullopt);
    const auto log = test::logText();
    EXPECT_NE(log.find(" error keychain: write failed: 7"), std::string::npos);
    EXPECT_EQ(log.find("secret-value"), std::string::npos);

    // A refused read must throw, not return nullopt, or a locked keyring would look like an
    // account with no item. Status 13 is the store's own number carried through.
    store->refuseReads = true;
    try {
        test::wait(keychain.readInBackground("acct"));
        ADD_FAILURE();
    } catch (const Keychain::ReadError& e) {
        EXPECT_EQ(e.status(), 13);
        EXPECT_NE(std::string(e.what()).find("couldn't read your sign-in"), std::string::npos);
    }
}
