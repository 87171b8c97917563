#pragma once

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// Group "keychain": queued writes and deletes of the account "selftest"
// apply in order and a waiting read sees all of them. Needs KIVO_TEST_DIR
// (the self-test keychain service).
QCoro::Task<bool> keychain();

}  // namespace kivo::SelfTest
