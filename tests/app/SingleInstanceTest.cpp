#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/SingleInstance.h"

using namespace kivo;

TEST(SingleInstance, SecondLaunchAsksTheFirstToReopen) {
    const QString key = QStringLiteral("/tmp/kivo-single-instance-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(key);
    ASSERT_FALSE(first.handOver()) << "the first becomes the instance";
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&] { ++reopened; });
    // The second runs in this process too; the first answers on the event loop.
    SingleInstance second(key);
    bool handedOver = false;
    QMetaObject::invokeMethod(
        &first, [&] { handedOver = second.handOver(); }, Qt::QueuedConnection);
    QElapsedTimer t;
    t.start();
    while (reopened == 0 && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(reopened, 1);
    EXPECT_NE(SingleInstance::socketName("a"), SingleInstance::socketName("b"));
}
