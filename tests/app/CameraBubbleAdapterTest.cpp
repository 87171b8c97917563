// The application state's view of the camera bubble: what it shows, what it
// answers for a camera that cannot be opened, and the window it names.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "app/CameraBubbleAdapter.h"
#include "capture/CameraBubble.h"
#include "doubles/FakeCameraSource.h"

using namespace kivo;

namespace {
std::unique_ptr<CameraBubbleAdapter> adapterOver(bool refuse) {
    test::FakeCameraSource::Options options;
    options.refuse = refuse;
    return std::make_unique<CameraBubbleAdapter>(std::make_unique<CameraBubble>(
        test::FakeCameraSource::opener(options, std::make_shared<test::FakeCameraSource::Record>())));
}
}  // namespace

TEST(CameraBubbleAdapter, ShowsHidesAndNamesTheBubbleWindow) {
    auto adapter = adapterOver(false);
    CameraBubbleControl& control = *adapter;
    EXPECT_FALSE(control.windowID());
    CameraLook look;
    look.shape = BubbleShape::wide;
    EXPECT_TRUE(QCoro::waitFor(control.show(look, std::nullopt)));
    ASSERT_TRUE(control.windowID());
    EXPECT_TRUE(adapter->bubble().isVisible());
    EXPECT_EQ(adapter->bubble().look().shape, BubbleShape::wide);
    control.hide();
    EXPECT_FALSE(adapter->bubble().isVisible());
}

TEST(CameraBubbleAdapter, CameraThatCannotBeOpenedAnswersFalse) {
    auto adapter = adapterOver(true);
    EXPECT_FALSE(QCoro::waitFor(adapter->show(CameraLook{}, std::string("usb-1:Gone Camera"))));
    EXPECT_FALSE(adapter->windowID());
}
