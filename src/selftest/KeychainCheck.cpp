#include "selftest/KeychainCheck.h"

#include "platform/Keychain.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

QCoro::Task<bool> keychain() {
    // Kept for the rest of the process, which ends right after the group:
    // its queue must not be joined on the main thread.
    auto* store = new Keychain(Keychain::defaultService(), Keychain::secretService());
    const std::string account = "selftest";

    store->deleteInBackground(account);
    const auto first = co_await store->readInBackground(account);
    store->writeInBackground("one", account);
    store->writeInBackground("two", account);
    const auto second = co_await store->readInBackground(account);
    store->deleteInBackground(account);
    store->writeInBackground("three", account);
    const auto third = co_await store->readInBackground(account);
    store->deleteInBackground(account);
    const auto fourth = co_await store->readInBackground(account);

    bool ok = check(!first.has_value(), "missing item reads as nil, not an error");
    ok = check(second == "two", "writes apply in order") && ok;
    ok = check(third == "three", "delete then write keeps the new value") && ok;
    ok = check(!fourth.has_value(), "deleted") && ok;
    co_return ok;
}

}  // namespace kivo::SelfTest
