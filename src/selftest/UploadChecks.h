#pragma once

#include <string>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// Group "transcode": the upload copy of the video in every profile, each
// checked for its long side, its length and its index before the media data.
QCoro::Task<bool> transcode(std::string video, std::string folder);

// Group "transcribe": the speech analysis of an upload, printed; passes when
// a transcript came out.
QCoro::Task<bool> transcribe(std::string video);

// Group "pipeline": signs in, uploads a copy of the video from the test
// library through a new upload queue and checks the link it reported and put
// on the clipboard; always signs out. Needs KIVO_TEST_DIR. An empty password
// is taken from KIVO_TEST_PASSWORD.
QCoro::Task<bool> pipeline(std::string email, std::string password, std::string video);

}  // namespace kivo::SelfTest
