#pragma once

#include <QStringList>

#include <string>

namespace kivo::test {

// Runs the ffmpeg command line with these arguments (after "-v error -y")
// and waits up to a minute. Empty on success, else what went wrong.
std::string runFfmpeg(const QStringList& args);

}  // namespace kivo::test
