#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/ThreadHandOff.h"

namespace kivo::MainThread {

void post(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        // No event loop yet (a plain unit test): run at once rather than lose it.
        fn();
        return;
    }
    // Through Qt's event queue, which the thread sanitizer can't see into.
    QMetaObject::invokeMethod(app, ThreadHandOff::Carried(std::move(fn)), Qt::QueuedConnection);
}

bool isCurrent() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace kivo::MainThread
