#pragma once

#include <QSizeF>

#include <filesystem>
#include <string>

#include <qcoro/qcorotask.h>

namespace kivo::SelfTest {

// "frames": four still frames of a recording through the production frame
// renderer (wallpaper, zoomed click, vertical gradient, square panning), each
// written as <scene>.png into the folder. True when all four were produced.
QCoro::Task<bool> frames(std::filesystem::path recording, std::filesystem::path folder);

// A movie of one flat grey (0...1 for red, green and blue alike) at 30 frames
// a second, size truncated to whole pixels. Throws RecorderError when the
// movie cannot be written completely: a failed writer is never a success.
QCoro::Task<void> writeSolidVideo(std::filesystem::path url, QSizeF size, double seconds, double gray);
// The same, blocking; never on the main thread.
void writeSolidVideoNow(const std::filesystem::path& url, QSizeF size, double seconds, double gray);

}  // namespace kivo::SelfTest
