#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace kivo::MainThread {

void post(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        // No event loop yet (a plain unit test): run at once rather than lose it.
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool isCurrent() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace kivo::MainThread
