#pragma once

#include <string>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// Group "tus": against the configured backend, signs in, interrupts an
// upload of the video after its first chunk, resumes it from the server's
// offset, compares the stored size and deletes the object; always signs out.
// An empty password is taken from KIVO_TEST_PASSWORD.
QCoro::Task<bool> tus(std::string email, std::string password, std::string video);

// The shortest decimal text that reads back as the same number, with at
// least one digit after the point (0.0, 0.5, 1.0).
std::string fraction(double value);

}  // namespace kivo::SelfTest
