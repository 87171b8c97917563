#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kivo {

// Loads the font configuration on a thread of its own ("kivo.fonts") while
// the main thread starts the application and connects to the display, so the
// first text the panel measures finds the fonts listed. Made before the
// application object: reading fontconfig's files and caches needs nothing of
// Qt. Once told the application exists, the thread fills Qt's font list as
// well (Qt's font database may be read from any thread).
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();  // wait()
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // The QApplication exists and outlives wait() (or this object).
    void applicationMade();
    // Returns once the thread has ended: call it before the application
    // goes. Unless the application was announced, the thread stops after the
    // configuration.
    void wait();

private:
    enum class Next { undecided, fillFontList, stop };
    void run();

    std::mutex mutex_;
    std::condition_variable decided_;
    Next next_ = Next::undecided;
    std::thread thread_;
};

}  // namespace kivo
