// Saving description files through the real SDK from the simulated producers: every kind of
// module, zipped and plain remote descriptions, open and not open cameras, cancelling, the
// proposal inside the documents folder, and failed writes that keep an existing file and say why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QWidget>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <libkelvane/devices/device.h>
#include <torv/core/device.h>
#include <torv/core/interface.h>
#include <torv/core/port.h>
#include <torv/core/port_url.h>
#include <torv/core/remote_device.h>

#include "file_size_limit.h"
#include "module_tree_sim_support.h"
#include "save_xml_use_case.h"

namespace module_tree_test {
namespace {

// Replaces the file dialog with a callback, so no window waits for a user. A test puts the path to
// "choose" in answer, calls saveXml, then reads what the dialog was offered from proposal and
// shownFilter; dialogs counts how often it was asked.
class SaveXml : public SimModules {
protected:
    static void SetUpTestSuite() { startApplication("plugin_module_tree_save_xml_test"); }

    void SetUp() override {
        SimModules::SetUp();
        ASSERT_TRUE(target.isValid());
        parent = std::make_unique<QWidget>();
        useCase = new SaveXmlUseCase(manager, parent.get());
        useCase->setFileDialog([this](QWidget* dialogParent, QString const& caption, QString const& proposed,
                                      QString const& filter) {
            ++dialogs;
            EXPECT_EQ(dialogParent, parent.get());
            EXPECT_EQ(caption, "Save Xml");
            proposal = proposed;
            shownFilter = filter;
            // An answer left empty plays the user cancelling the dialog.
            return answer;
        });
    }
    // The widget handed to the use case goes before the base fixture takes down what its own SetUp
    // built.
    void TearDown() override {
        parent.reset();
        SimModules::TearDown();
    }

    // Returns the key of the first system with this transport type, such as "GEV" or "U3V".
    // Without a match the failure is recorded and the test goes on with an empty key.
    std::string systemKey(std::string const& transport) const {
        for (auto const& system : manager->deviceManager()->getVisibleModules().systems) {
            if (system->TLType() == transport) {
                return system->Key();
            }
        }
        ADD_FAILURE() << "no system " << transport;
        return {};
    }
    std::string interfaceKey(std::string const& transport) const {
        for (auto const& interface : manager->deviceManager()->getVisibleModules().interfaces) {
            if (interface->TLType() == transport) {
                return interface->Key();
            }
        }
        ADD_FAILURE() << "no interface " << transport;
        return {};
    }

    // The first URL's file name and bytes of a port, read directly through the SDK.
    static std::pair<std::string, QByteArray> described(std::shared_ptr<torv::core::Port> const& port) {
        auto const url = port->URLs().at(0);
        // The size is narrowed to 32 bits, so this suits descriptions below 4 GiB.
        std::vector<unsigned char> const bytes =
            port->Read(url->FileRegisterAddress(), static_cast<std::uint32_t>(url->FileSize()));
        // The explicit length keeps zero bytes inside zipped data, and the copy outlives the local
        // vector.
        return {url->FileName(),
                QByteArray(reinterpret_cast<char const*>(bytes.data()), static_cast<int>(bytes.size()))};
    }

    QTemporaryDir target;
    std::unique_ptr<QWidget> parent;
    SaveXmlUseCase* useCase = nullptr;
    int dialogs = 0;
    QString answer;
    QString proposal;
    QString shownFilter;
};

// The expected name and bytes are read straight from each port, independently of the use case, and
// then compared with the proposal and the saved file.
TEST_F(SaveXml, EachModulesOwnDescriptionIsSavedByteForByteUnderTheReportedName) {
    struct Case {
        char const* what;
        // The kind as saveXml expects it; a system is called "tl" there, while the field above is
        // just a label for the trace.
        QString type;
        std::string key;
        std::shared_ptr<torv::core::Port> port;
    };
    auto const modules = manager->deviceManager()->getVisibleModules();
    std::vector<Case> cases;
    for (auto const& system : modules.systems) {
        cases.push_back({"system", "tl", system->Key(), system->Port()});
    }
    for (auto const& interface : modules.interfaces) {
        cases.push_back({"interface", "interface", interface->Key(), interface->Port()});
    }
    // Fatal, because with an empty list the loop below would pass without checking anything.
    ASSERT_GE(cases.size(), 4u);  // two producers, each with a system and an interface
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.key);
        auto const [fileName, bytes] = described(c.port);
        // The files are named "0", "1" and so on, so a match cannot come from a file saved for an
        // earlier module.
        answer = target.filePath(QString::number(index++));
        useCase->saveXml(c.type, c.key, false);
        EXPECT_EQ(proposal, documentsFolder() + "/" + QString::fromStdString(fileName));
        EXPECT_EQ(shownFilter, SaveXmlUseCase::filterFor(fileName));
        // Two empty arrays would compare equal in the next check, so emptiness is ruled out first.
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(readAll(answer), bytes);
    }
}

TEST_F(SaveXml, RemoteDescriptionsOfGigEAndUsbCamerasOpenAndNotOpen) {
    struct Case {
        std::string serial;
        bool open;
        char const* suffix;
        QByteArray magic;
    };
    // Two cameras, each closed and then open. The first delivers a zip archive, recognised by the
    // signature PK, 3, 4; the second delivers plain XML.
    Case const cases[] = {
        {"40001001", false, ".zip", QByteArray("PK\x03\x04", 4)},
        {"40001001", true, ".zip", QByteArray("PK\x03\x04", 4)},
        {"50002001", false, ".xml", QByteArray("<?xml")},
        {"50002001", true, ".xml", QByteArray("<?xml")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.serial + (c.open ? " open" : " not open"));
        QString const key = keyOf(c.serial);
        // Adding the camera opens it; removeCamera at the end of the loop body undoes this before
        // the next row.
        if (c.open) {
            ASSERT_TRUE(manager->addCamera(key));
        }
        answer = target.filePath(QString::fromStdString(c.serial) + (c.open ? "-open" : "-closed"));
        useCase->saveXml("device", key.toStdString(), true);

        auto const descriptor = descriptorOf(c.serial);
        if (c.open) {
            // Read through the open connection, which stays open.
            EXPECT_TRUE(manager->deviceManager()->isDeviceOpened(key));
            EXPECT_EQ(descriptor->AccessStatus(), torv::core::DeviceAccessStatus::OpenReadWrite);
        } else {
            // Opened read-only for the read and closed again.
            EXPECT_FALSE(manager->deviceManager()->isDeviceOpened(key));
            EXPECT_EQ(descriptor->AccessStatus(), torv::core::DeviceAccessStatus::ReadWrite);
        }
        // This second read fetches the expected bytes. A closed camera is opened for it only after
        // the status checks above, since a connection made here could otherwise disturb what they
        // look at.
        std::shared_ptr<torv::core::Device> device =
            c.open ? manager->deviceManager()->getDevice(key)->getModule()
                   : descriptor->OpenDevice(torv::core::DeviceAccessType::ReadOnly);
        auto const [fileName, bytes] = described(device->RemoteDevice()->Port());
        // Drops this reference before the next row, which may open the same camera again. fileName
        // and bytes are copies and stay valid.
        device.reset();
        EXPECT_TRUE(QString::fromStdString(fileName).endsWith(c.suffix));
        EXPECT_EQ(proposal, documentsFolder() + "/" + QString::fromStdString(fileName));
        // The filter is spelled out here instead of being taken from filterFor, so a wrong result
        // of that function cannot confirm itself.
        EXPECT_EQ(shownFilter, QString(c.suffix) == ".zip" ? " ZIP(*.zip) " : " XML(*.xml) ");
        QByteArray const saved = readAll(answer);
        EXPECT_TRUE(saved.startsWith(c.magic));
        EXPECT_EQ(saved, bytes);
        if (c.open) {
            manager->removeCamera(key);
        }
    }
}

// With remote set to false, a device yields the description of its own port rather than that of
// its remote device's port.
TEST_F(SaveXml, TheDevicesOwnDescriptionComesFromItsLocalPort) {
    QString const key = keyOf("50002001");
    answer = target.filePath("local");
    useCase->saveXml("device", key.toStdString(), false);
    auto device = descriptorOf("50002001")->OpenDevice(torv::core::DeviceAccessType::ReadOnly);
    auto const [fileName, bytes] = described(device->Port());
    auto const [remoteName, remoteBytes] = described(device->RemoteDevice()->Port());
    device.reset();
    EXPECT_EQ(proposal, documentsFolder() + "/" + QString::fromStdString(fileName));
    EXPECT_EQ(readAll(answer), bytes);
    // If both descriptions were the same, the comparison above could not tell which port had been
    // read.
    EXPECT_NE(bytes, remoteBytes);
}

TEST_F(SaveXml, CancellingReadsAndWritesNothingAndClosesTheDevice) {
    QString const key = keyOf("40001002");
    answer.clear();
    useCase->saveXml("device", key.toStdString(), true);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // The documents folder may be missing or present but empty; what must not be there is an entry
    // in it.
    EXPECT_FALSE(QDir(documentsFolder()).exists() &&
                 !QDir(documentsFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // ReadWrite is the status of a camera that is not open, so the cancelled save has left no
    // connection behind.
    EXPECT_EQ(descriptorOf("40001002")->AccessStatus(), torv::core::DeviceAccessStatus::ReadWrite);
}

TEST_F(SaveXml, UnknownModulesAndWrongKindsFailWithTheirTexts) {
    struct Case {
        QString type;
        std::string key;
        bool remote;
        std::string text;
    };
    std::string const deviceKey = keyOf("50002001").toStdString();
    // The first five rows fail on the lookup: an unknown key, two keys of another kind of module,
    // an unknown type, and "Device", which shows that the type is case-sensitive. The last two
    // name existing modules but ask for a remote description, which a system or interface does not
    // have. Texts are compared in full, so they must match the thrown ones to the letter.
    Case const cases[] = {
        {"device", "no such key", false, "Invlide type: device"},
        {"tl", deviceKey, false, "Invlide type: tl"},
        {"interface", systemKey("U3V"), false, "Invlide type: interface"},
        {"camera", deviceKey, false, "Invlide type: camera"},
        {"Device", deviceKey, false, "Invlide type: Device"},
        {"tl", systemKey("GEV"), true, "Couldn't downcast Module to Device. This shouldn't ever happen."},
        {"interface", interfaceKey("GEV"), true, "Couldn't downcast Module to Device. This shouldn't ever happen."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type.toStdString() + " " + c.key);
        try {
            useCase->saveXml(c.type, c.key, c.remote);
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
    // The errors are raised before the user is asked for a file.
    EXPECT_EQ(dialogs, 0);
}

// This body runs in two processes. The parent skips the first branch, prepares a file and starts a
// child with a file size limit; the child takes the first branch and tries to overwrite that file.
// The path travels as an argument because the child's own fixture has a different temporary
// folder.
TEST_F(SaveXml, AFailedWriteKeepsTheExistingFileAndSaysWhere) {
    QString const key = keyOf("50002001");
    if (kelvane_test::inFileSizeLimitChild()) {
        // The write stops half-way, as on a full disk.
        answer = QString::fromStdString(kelvane_test::fileSizeLimitArgument());
        // Set just before the save, so the fixture's own start-up is not subject to the limit.
        kelvane_test::limitFileSize();
        try {
            useCase->saveXml("device", key.toStdString(), true);
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& error) {
            // "File too large" is the system's text for EFBIG, the error of a write beyond the
            // process's file size limit.
            EXPECT_EQ(std::string(error.what()), "Couldn't write \"" + answer.toStdString() + "\": File too large");
        }
        // The rest belongs to the parent.
        return;
    }
    answer = target.filePath("camera.xml");
    QByteArray const before("the user's own file\n");
    {
        // The enclosing block closes the file, so its 20 bytes are on disk before the child
        // starts.
        QFile file(answer);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(512, answer.toStdString()));
    EXPECT_EQ(readAll(answer), before);
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"camera.xml"});

    // Without the limit the same file is replaced.
    useCase->saveXml("device", key.toStdString(), true);
    EXPECT_TRUE(readAll(answer).startsWith("<?xml"));
    // Shows that the description exceeds the 512 bytes allowed to the child, so the write there
    // really had to be cut short.
    EXPECT_GT(readAll(answer).size(), 512);

}

// What stands where the file should go is no matter of access rights: the reason says what it is.
TEST_F(SaveXml, APathThatCannotTakeTheFileIsRefusedWithTheRealReason) {
    QString const key = keyOf("50002001");
    ASSERT_TRUE(QDir(target.path()).mkdir("folder.xml"));
    // Opening a pipe for writing normally blocks until a reader appears, and there is none here; a
    // save that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(target.filePath("pipe.xml")).constData(), 0600), 0);
    struct Case {
        char const* name;
        char const* reason;
    };
    // The first two paths exist but are a folder and a pipe. The third lies in a folder that does
    // not exist, and its reason is the system's own error text.
    Case const cases[] = {
        {"folder.xml", "it is not a regular file"},
        {"pipe.xml", "it is not a regular file"},
        {"missing/camera.xml", "No such file or directory"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        answer = target.filePath(c.name);
        try {
            useCase->saveXml("device", key.toStdString(), true);
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& error) {
            EXPECT_EQ(std::string(error.what()), "Couldn't write \"" + answer.toStdString() + "\": " + c.reason);
        }
    }
    // QDir::System is needed for the pipe to be listed at all. The exact list also shows that the
    // folder "missing" was not created.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
              (QStringList{"folder.xml", "pipe.xml"}));
    EXPECT_TRUE(QDir(target.filePath("folder.xml")).isEmpty());
}

TEST(SaveXmlProposal, OnlyTheLastComponentOfTheReportedNameIsProposedInTheDocumentsFolder) {
    startApplication("plugin_module_tree_save_xml_test");
    QString const folder = documentsFolder();
    struct Case {
        std::string name;
        QString proposed;
    };
    // Both slash and backslash separate components, so "..\\..\\x.xml" gives x.xml. If the last
    // component is empty, "." or "..", as in "a/b/" or "sub/..", the folder itself is proposed.
    // The last row checks that the name is decoded as UTF-8.
    Case const cases[] = {
        {"Vyn_VG-1936C.zip", folder + "/Vyn_VG-1936C.zip"},
        {"../../x.desktop", folder + "/x.desktop"},
        {"/etc/profile.d/x.sh", folder + "/x.sh"},
        {"..\\..\\x.xml", folder + "/x.xml"},
        {"a/b/", folder},
        {"", folder},
        {".", folder},
        {"..", folder},
        {"sub/..", folder},
        {"K\xc3\xa4mera.xml", folder + QString::fromUtf8("/K\xc3\xa4mera.xml")},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(SaveXmlUseCase::proposedPath(c.name), c.proposed) << c.name;
    }
}

TEST(SaveXmlProposal, TheFilterFollowsTheNamesEndingCaseSensitively) {
    startApplication("plugin_module_tree_save_xml_test");
    struct Case {
        std::string name;
        QString filter;
    };
    // The ending is compared without its dot, so "axml" counts as XML, and "xml.zip" is a zip
    // because just the end matters. Other names, including upper-case endings and the empty name,
    // fall back to "*".
    Case const cases[] = {
        {"a.xml", " XML(*.xml) "}, {"a.zip", " ZIP(*.zip) "}, {"a.XML", "*"},     {"a.ZIP", "*"},
        {"axml", " XML(*.xml) "},  {"a.txt", "*"},            {"", "*"},          {"xml.zip", " ZIP(*.zip) "},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(SaveXmlUseCase::filterFor(c.name), c.filter) << c.name;
    }
}

// A camera whose configured model name has folders in it makes up a reported file name with
// folders; the proposal still stays in the documents folder.
class SaveXmlWithFolderName : public SaveXml {
protected:
    // The configuration has to be complete and its path in the environment before the library
    // starts.
    void beforeLibraryStart() override {
        ASSERT_TRUE(config.open());
        config.write("[interface]\nname = usb0\n\n[camera]\nvendor = Vyn\nmodel = ../../../outside/cam\n"
                     "serial = 77007700\nwidth = 640\nheight = 480\npixel_format = Mono8\n");
        // Closing flushes the text; QTemporaryFile keeps the file on disk until the object is
        // destroyed, so it can still be opened by name.
        config.close();
        qputenv("KELVANE_SIM_U3V_CONFIG", config.fileName().toLocal8Bit());
    }
    void TearDown() override {
        SaveXml::TearDown();
        // Unset after the base has shut down, so later tests in this process do not pick up this
        // camera.
        qunsetenv("KELVANE_SIM_U3V_CONFIG");
    }
    // As a member it outlives TearDown, so the file exists for as long as the fixture runs.
    QTemporaryFile config;
};

TEST_F(SaveXmlWithFolderName, AReportedNameWithFoldersIsProposedInsideTheDocumentsFolder) {
    QString const key = keyOf("77007700");
    // The dialog is cancelled, as the proposal is all that is checked: the model
    // "../../../outside/cam" must shrink to "cam.xml".
    answer.clear();
    useCase->saveXml("device", key.toStdString(), true);
    EXPECT_EQ(proposal, documentsFolder() + "/cam.xml");
}

}  // namespace
}  // namespace module_tree_test
