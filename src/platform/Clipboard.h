#pragma once

#include <optional>
#include <string>

// The desktop clipboard; main thread only, with a GUI application running.
namespace kivo::Clipboard {

// Replaces the clipboard with one plain-text string.
void setText(const std::string& text);
// The clipboard's plain text; nothing when it holds none.
std::optional<std::string> text();

}  // namespace kivo::Clipboard
