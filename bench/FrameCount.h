#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// Pictures in a movie's first video track, counted by ffprobe from its
// packets (no B-frames reorder them out of the count); -1 when unreadable.
inline int64_t countFrames(const std::filesystem::path& movie) {
    const std::string command =
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
        movie.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[64] = {};
    std::string text;
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    try {
        return std::stoll(text);
    } catch (...) {
        return -1;
    }
}
