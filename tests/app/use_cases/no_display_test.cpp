// The no-display switch on two simulated cameras: each keeps its own state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <use_cases/no_display_use_case.h>

#include "sim_camera_test.h"

namespace {

// Checks that switching the display of frames off acts on the selected camera alone and survives a
// change of selection. Tests open cameras through the manager, select them through the proxy and
// compare the use case's answer with the flag in each camera's acquisition controller. The use
// case holds a raw pointer to the proxy, so it is destroyed before the base class tears down.
class NoDisplay : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override {
        kelvane_test::EnsureApplication("no_display_test", kelvane_test::AppKind::Widgets);
        SimCameraTest::SetUp();
        proxy = std::make_unique<libkelvane::CameraProxy>(manager);
        useCase = std::make_unique<NoDisplayUseCase>(proxy.get(), nullptr);
    }
    void TearDown() override {
        useCase.reset();
        SimCameraTest::TearDown();
    }
    // Opens the camera and returns the key under which the manager and the proxy know it.
    QString openKey(const std::string& serial) {
        open(serial);
        return keyOf(serial);
    }
    libkelvane::AcquisitionController* controllerOf(const QString& key) const {
        return manager->getCamera(key)->getAcquisitionController();
    }

    std::unique_ptr<NoDisplayUseCase> useCase;
};

TEST_F(NoDisplay, WithoutACameraNothingHappens) {
    // With no camera the getter answers false, and neither call to the setter changes that.
    EXPECT_FALSE(useCase->getDisplayFrames());
    useCase->setDisplayFrames(true);
    useCase->setDisplayFrames(false);
    EXPECT_FALSE(useCase->getDisplayFrames());
}

TEST_F(NoDisplay, EachCameraKeepsItsOwnStateAcrossSelections) {
    const QString a = openKey("40001001");
    const QString b = openKey("40001002");
    proxy->selectCamera(a);
    EXPECT_TRUE(useCase->getDisplayFrames());

    QSignalSpy imagesOfA(controllerOf(a), &libkelvane::AcquisitionController::imageReady);
    // The argument is the state of the no-display switch, so true turns frames off and the getter
    // then answers false.
    useCase->setDisplayFrames(true);
    EXPECT_FALSE(useCase->getDisplayFrames());
    // Switching off blanks the window once, with an empty image.
    ASSERT_EQ(imagesOfA.count(), 1);
    EXPECT_TRUE(imagesOfA.at(0).at(0).value<QImage>().isNull());

    // The second camera still shows frames, so the flag is not shared.
    proxy->selectCamera(b);
    EXPECT_TRUE(useCase->getDisplayFrames());
    EXPECT_TRUE(controllerOf(b)->getDisplayFrames());
    proxy->selectCamera(a);
    EXPECT_FALSE(useCase->getDisplayFrames());

    // The same state again leaves the flag as it is; switching off again blanks again.
    useCase->setDisplayFrames(true);
    EXPECT_FALSE(controllerOf(a)->getDisplayFrames());
    EXPECT_EQ(imagesOfA.count(), 2);
    // Passing false turns frames on again for the first camera; the second was never touched and
    // stays on.
    useCase->setDisplayFrames(false);
    EXPECT_TRUE(useCase->getDisplayFrames());
    EXPECT_TRUE(controllerOf(a)->getDisplayFrames());
    EXPECT_TRUE(controllerOf(b)->getDisplayFrames());
}

}  // namespace
