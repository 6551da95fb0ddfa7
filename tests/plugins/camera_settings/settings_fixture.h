#pragma once
// Simulated cameras opened and selected through the real camera manager and proxy, for the
// camera settings dialog's group boxes; a shown top-level widget holds the form under test.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <QString>
#include <QTranslator>
#include <QWidget>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>

#include "sim_camera_test.h"

namespace libkelvane {
class AcquisitionController;
}

namespace camera_settings_test {

// The process's one QApplication, under LC_ALL=C.UTF-8 (the limit labels use the system locale).
void ensureApplication();

// Runs the event loop until done() holds or the limit passes; returns whether it held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Marks every text it translates with a leading "T:".
class MarkingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override;
};

class SettingsTest : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Has the simulated USB3 producer load its cameras from `config`; call before SetUp. TearDown
    // restores the built-in cameras.
    void useU3vConfig(const char* config);
    void closeCamera(const std::string& serial);
    // The opened camera's acquisition controller.
    libkelvane::AcquisitionController* controllerOf(const std::string& serial) const;
    QVariant value(const QString& name) const { return proxy->data(name, libkelvane::Feature::ValueRole); }
    template <typename T>
    T* child(const char* name) const {
        T* found = host->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::unique_ptr<QWidget> host;

private:
    bool u3vConfigSet_ = false;
};

}  // namespace camera_settings_test
