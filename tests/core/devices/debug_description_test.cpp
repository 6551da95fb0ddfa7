// The maker's debug description files beside a copy of a simulated producer: reported once per
// node-map creation for the maker's cameras, never for another vendor's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

#include "libkelvane/devices/device.h"
#include "sim_devices_fixture.h"
#include "torv/core/system.h"

namespace {

using devices_test::SimDevices;

// In the order in which a device's node maps are created.
const char* const kKinds[][2] = {{"tl_system_dbg.xml", "system"},
                                 {"tl_interface_dbg.xml", "interface"},
                                 {"tl_device_dbg.xml", "device"},
                                 {"tl_remotedevice_dbg.xml", "remote device"},
                                 {"tl_datastream_dbg.xml", "stream"}};

// Copies both producers into a directory of their own, the debug files of the test beside them,
// and makes it the only place the SDK looks for producers.
class DebugDescriptions : public SimDevices {
protected:
    virtual std::vector<std::string> DebugFiles() const = 0;

    void BeforeLibraryStart() override {
        ASSERT_TRUE(directory.isValid());
        const QDir producers(QString::fromLocal8Bit(std::getenv("GENICAM_GENTL64_PATH")));
        for (const char* producer : {"kelvane_sim_gev.cti", "kelvane_sim_u3v.cti"}) {
            ASSERT_TRUE(QFile::copy(producers.filePath(producer), directory.filePath(producer))) << producer;
        }
        for (const std::string& file : DebugFiles()) {
            QFile debug(directory.filePath(QString::fromStdString(file)));
            ASSERT_TRUE(debug.open(QIODevice::WriteOnly));
            debug.write("<RegisterDescription/>\n");
        }
        const QByteArray path = QDir(directory.path()).absolutePath().toLocal8Bit();
        ::setenv("GENICAM_GENTL64_PATH", path.constData(), 1);
        ::setenv("GENICAM_GENTL32_PATH", path.constData(), 1);
    }

    // The "Can't load custom xml" entries since the last call, as (category, message).
    std::vector<std::pair<std::string, std::string>> Reports() {
        std::vector<std::pair<std::string, std::string>> reports;
        for (const auto& entry : TakeEntries()) {
            EXPECT_EQ(entry.level, utilx::log::Level::Error);
            reports.emplace_back(entry.category, entry.message);
        }
        return reports;
    }

    // The directory of the producers as the SDK names it.
    QDir ProducerDirectory() const {
        const auto systems = manager->getVisibleModules().systems;
        EXPECT_FALSE(systems.empty());
        const QFileInfo producer(QString::fromStdString(systems.at(0)->CTIFullPath()));
        EXPECT_EQ(QFileInfo(producer.absolutePath()).canonicalFilePath(),
                  QFileInfo(directory.path()).canonicalFilePath());
        return QDir(producer.absolutePath());
    }

    std::pair<std::string, std::string> Report(const std::string& serial, const std::string& file,
                                               const std::string& kind) const {
        const std::string path = ProducerDirectory().absoluteFilePath(QString::fromStdString(file)).toStdString();
        return {"[" + serial + "] Can't load custom xml",
                "Loading custom " + kind + " xml file: " + path + " no possible with vyn_torv"};
    }

    QTemporaryDir directory;
};

class RemoteDeviceDebugFile : public DebugDescriptions {
    std::vector<std::string> DebugFiles() const override { return {"tl_remotedevice_dbg.xml"}; }
};

TEST_F(RemoteDeviceDebugFile, IsReportedOncePerOpeningOfTheMakersCamerasOnly) {
    const QString makers = KeyOf("50002001");
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(manager->openDevice(makers, torv::core::DeviceAccessType::Control, {}));
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], Report("50002001", "tl_remotedevice_dbg.xml", "remote device"));
        manager->closeDevice(makers);
    }

    ASSERT_TRUE(manager->openDevice(KeyOf("HO0042"), torv::core::DeviceAccessType::Control, {}));
    EXPECT_TRUE(Reports().empty()) << "another vendor's camera never looks";
}

class AllDebugFiles : public DebugDescriptions {
    std::vector<std::string> DebugFiles() const override {
        std::vector<std::string> files;
        for (const auto& kind : kKinds) {
            files.push_back(kind[0]);
        }
        return files;
    }
};

TEST_F(AllDebugFiles, SharedNodeMapsReportOnlyWhenTheyAreCreated) {
    const auto first = Open("40001001");
    ASSERT_NE(first, nullptr);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& kind : kKinds) {
        expected.push_back(Report("40001001", kind[0], kind[1]));
    }
    EXPECT_EQ(Reports(), expected);

    // The second camera on the same interface shares its system and interface node maps.
    const auto second = Open("40001002");
    ASSERT_NE(second, nullptr);
    expected.clear();
    for (const auto& kind : {kKinds[2], kKinds[3], kKinds[4]}) {
        expected.push_back(Report("40001002", kind[0], kind[1]));
    }
    EXPECT_EQ(Reports(), expected);

    ASSERT_NE(Open("HO0042"), nullptr);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
