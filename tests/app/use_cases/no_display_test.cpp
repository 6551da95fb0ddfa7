// The no-display switch on two simulated cameras: each keeps its own state.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/devices/device_manager.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <use_cases/no_display_use_case.h>

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "no_display_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

class NoDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        torv::Library::Initialize();
        manager = std::make_shared<libkelvane::CameraManager>();
        manager->deviceManager()->forceUpdate(false, 300);
        proxy = std::make_unique<libkelvane::CameraProxy>(manager);
        useCase = std::make_unique<NoDisplayUseCase>(proxy.get(), nullptr);
    }
    void TearDown() override {
        useCase.reset();
        proxy.reset();
        manager->removeAllCameras();
        manager.reset();
        torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }
    QString open(const std::string& serial) {
        QString key;
        for (const auto& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        EXPECT_TRUE(manager->addCamera(key)) << serial;
        return key;
    }
    libkelvane::AcquisitionController* controllerOf(const QString& key) const {
        return manager->getCamera(key)->getAcquisitionController();
    }

    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;
    std::unique_ptr<NoDisplayUseCase> useCase;
};

TEST_F(NoDisplay, WithoutACameraNothingHappens) {
    EXPECT_FALSE(useCase->getDisplayFrames());
    useCase->setDisplayFrames(true);
    useCase->setDisplayFrames(false);
    EXPECT_FALSE(useCase->getDisplayFrames());
}

TEST_F(NoDisplay, EachCameraKeepsItsOwnStateAcrossSelections) {
    const QString a = open("40001001");
    const QString b = open("40001002");
    proxy->selectCamera(a);
    EXPECT_TRUE(useCase->getDisplayFrames());

    QSignalSpy imagesOfA(controllerOf(a), &libkelvane::AcquisitionController::imageReady);
    useCase->setDisplayFrames(true);
    EXPECT_FALSE(useCase->getDisplayFrames());
    // Switching off blanks the window once, with an empty image.
    ASSERT_EQ(imagesOfA.count(), 1);
    EXPECT_TRUE(imagesOfA.at(0).at(0).value<QImage>().isNull());

    proxy->selectCamera(b);
    EXPECT_TRUE(useCase->getDisplayFrames());
    EXPECT_TRUE(controllerOf(b)->getDisplayFrames());
    proxy->selectCamera(a);
    EXPECT_FALSE(useCase->getDisplayFrames());

    // The same state again leaves the flag as it is; switching off again blanks again.
    useCase->setDisplayFrames(true);
    EXPECT_FALSE(controllerOf(a)->getDisplayFrames());
    EXPECT_EQ(imagesOfA.count(), 2);
    useCase->setDisplayFrames(false);
    EXPECT_TRUE(useCase->getDisplayFrames());
    EXPECT_TRUE(controllerOf(a)->getDisplayFrames());
    EXPECT_TRUE(controllerOf(b)->getDisplayFrames());
}

}  // namespace
