#include "platform/linux/FontWarmup.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <QFontDatabase>
#include <QStringList>

namespace kivo {

FontWarmup::FontWarmup() : thread_([this] { run(); }) {}

FontWarmup::~FontWarmup() {
    wait();
}

void FontWarmup::applicationMade() {
    {
        std::lock_guard lock(mutex_);
        if (next_ == Next::undecided) next_ = Next::fillFontList;
    }
    decided_.notify_one();
}

void FontWarmup::wait() {
    {
        std::lock_guard lock(mutex_);
        if (next_ == Next::undecided) next_ = Next::stop;
    }
    decided_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void FontWarmup::run() {
    pthread_setname_np(pthread_self(), "kivo.fonts");
    // The configuration is parsed and the caches mapped once per process;
    // a later call (Qt's own) finds them. Safe beside other threads' calls.
    FcInit();
    std::unique_lock lock(mutex_);
    decided_.wait(lock, [this] { return next_ != Next::undecided; });
    if (next_ != Next::fillFontList) return;
    lock.unlock();
    QFontDatabase::families();
}

}  // namespace kivo
