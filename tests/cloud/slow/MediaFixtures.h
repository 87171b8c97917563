#pragma once

// Movies for the upload tests, made with the ffmpeg and espeak-ng command
// lines at test time.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "doubles/TempDir.h"

namespace kivo::test {

inline void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A moving test picture of w x h for `seconds`, with a spoken sentence as its
// audio when `speech` is given, a tone when it is empty, none when `audio`
// is false. Each distinct movie is encoded once per program and copied for
// every later case that asks for it: the copies are the same bytes.
inline void makeMovie(const std::filesystem::path& out, int w, int h, double seconds, const std::string& speech = {},
                      bool audio = true) {
    static TempDir made;
    static std::map<std::string, std::filesystem::path> movies;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string key = size + "|" + std::to_string(seconds) + "|" + std::to_string(audio) + "|" + speech;
    auto found = movies.find(key);
    if (found == movies.end()) {
        const auto movie = made / ("movie-" + std::to_string(movies.size()) + out.extension().string());
        std::string cmd =
            "ffmpeg -y -f lavfi -i testsrc2=size=" + size + ":rate=30:duration=" + std::to_string(seconds);
        if (audio && !speech.empty()) {
            const auto wav = made / ("speech-" + std::to_string(movies.size()) + ".wav");
            run("espeak-ng -s 150 -w '" + wav.string() + "' '" + speech + "'");
            cmd += " -i '" + wav.string() + "' -af apad -t " + std::to_string(seconds);
        } else if (audio) {
            cmd += " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds);
        }
        cmd += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
        if (audio) cmd += " -c:a aac -ar 48000";
        cmd += " '" + movie.string() + "'";
        run(cmd);
        found = movies.emplace(key, movie).first;
    }
    std::filesystem::copy_file(found->second, out, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace kivo::test
