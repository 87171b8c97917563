#pragma once

#include <filesystem>
#include <optional>

namespace kivo {

// A file held under the kernel's lock (flock) while its holder writes it or
// runs, so that a clean-up pass, in this process or another, tells it from
// one that a killed or crashed process left. The lock belongs to this open
// file: it stays while other descriptors of the file (the writer's own) come
// and go, and the kernel drops it when the process ends, also by a kill.
class HeldFile {
public:
    // Creates `path`, which must not exist yet, and holds it. Nothing when a
    // clean-up pass took it for a leftover between the two: the caller tries
    // again under a new name. Throws std::system_error when it can't be made.
    static std::optional<HeldFile> create(const std::filesystem::path& path);
    // Holds `path`, made empty and for this user alone when missing. Nothing
    // while another holder has it. Never waits. Throws std::system_error
    // when it can't be opened.
    static std::optional<HeldFile> tryHold(const std::filesystem::path& path);
    // Removes `path` when it is a regular file that nobody holds (never
    // following a link): true when removed. Never waits for a holder.
    static bool removeIfAbandoned(const std::filesystem::path& path);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // Lets go of the file (unless keptUntilExit).
    ~HeldFile();

    // The hold stays until the process ends, whatever happens to this object:
    // for a claim that must outlast the work still running as the program
    // winds down.
    void keepUntilExit() { fd_ = -1; }

private:
    explicit HeldFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kivo
