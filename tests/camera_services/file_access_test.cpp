// Device file access on a simulated camera's file store, through the SDK: chunking, progress,
// the exact failure texts, and what a failed transfer leaves behind on either side.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"
#include "torv_call_wrappers/exceptions.h"
#include "torv_common/file_access.h"

namespace {

using torv::DeviceManager;
using torv::core::nodes::EnumerationNode;
using torv::core::nodes::IntegerNode;
using torv::core::nodes::NodeCacheUsePolicy;
using torv_common::FileAccess;

constexpr const char* kSerial = "40001001";

std::string Bytes(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    }
    return bytes;
}

std::string ReadLocal(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteLocal(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// What the device's transfer nodes read after a chunk, and the progress reported with it.
struct Chunk {
    int64_t offset;
    int64_t length;
    float progress;
};

// One opened camera for the whole suite; each test brings its own file content.
class FileAccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        torv::Library::Initialize();
        DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        for (const auto& descriptor : DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == kSerial) {
                device_ = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
            }
        }
        ASSERT_NE(device_, nullptr);
        map_ = device_->RemoteDevice()->NodeMaps().at(0);
        for (const auto& system : DeviceManager::Instance().Systems()) {
            if (system->TLType() == "GEV") {
                producer_ = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
            }
        }
        ASSERT_NE(producer_, nullptr);
    }

    static void TearDownTestSuite() {
        map_.reset();
        device_.reset();
        if (producer_ != nullptr) {
            ::dlclose(producer_);
        }
        DeviceManager::Instance().Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
        torv::Library::Close();
    }

    void SetUp() override {
        char folder[] = "/tmp/kelvane_file_access_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        SetAccessLength(1024);
    }

    void TearDown() override {
        for (const auto& name : FolderEntries(folder_)) {
            std::remove((folder_ + "/" + name).c_str());
        }
        ::rmdir(folder_.c_str());
    }

    static void FailNextFileOperation() {
        auto fail = reinterpret_cast<PKelvaneSim_FailNextFileOperation>(
            ::dlsym(producer_, "KelvaneSim_FailNextFileOperation"));
        ASSERT_EQ(fail(kSerial), 0);
    }
    static void FailFileOperation(const char* operation) {
        auto fail =
            reinterpret_cast<PKelvaneSim_FailFileOperation>(::dlsym(producer_, "KelvaneSim_FailFileOperation"));
        ASSERT_EQ(fail(kSerial, operation), 0);
    }

    static int64_t Int(const std::string& name) {
        return map_->FindNode<IntegerNode>(name)->Value(NodeCacheUsePolicy::BypassCache);
    }
    static void SetAccessLength(int64_t length) { map_->FindNode<IntegerNode>("FileAccessLength")->SetValue(length); }

    static void Upload(const std::string& file, const std::string& content) {
        std::istringstream stream(content);
        FileAccess(map_, file).WriteToDevice(stream, {});
    }
    static std::string Download(const std::string& file) {
        std::ostringstream stream;
        FileAccess(map_, file).ReadFromDevice(stream, {});
        return stream.str();
    }
    // A progress function that records what the transfer nodes hold after each chunk.
    FileAccess::Progress Recorder() {
        return [this](float progress) {
            chunks_.push_back({Int("FileAccessOffset"), Int("FileAccessLength"), progress});
        };
    }
    void ExpectQuarterChunks() const {
        ASSERT_EQ(chunks_.size(), 4U);
        const int64_t offsets[] = {0, 256, 512, 768};
        const int64_t lengths[] = {256, 256, 256, 232};
        const float progress[] = {25.6F, 51.2F, 76.8F, 100.0F};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(chunks_[i].offset, offsets[i]) << i;
            EXPECT_EQ(chunks_[i].length, lengths[i]) << i;
            EXPECT_FLOAT_EQ(chunks_[i].progress, progress[i]) << i;
        }
    }
    static void ExpectFailure(const std::function<void()>& action, const std::string& text) {
        try {
            action();
            ADD_FAILURE() << "no exception, expected: " << text;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }

    static std::shared_ptr<torv::core::Device> device_;
    static std::shared_ptr<torv::core::NodeMap> map_;
    static void* producer_;
    std::string folder_;
    std::vector<Chunk> chunks_;
};

std::shared_ptr<torv::core::Device> FileAccessTest::device_;
std::shared_ptr<torv::core::NodeMap> FileAccessTest::map_;
void* FileAccessTest::producer_ = nullptr;

TEST_F(FileAccessTest, SelectsTheFileByCurrentEntryNameValueOrEntry) {
    map_->FindNode<EnumerationNode>("FileSelector")->SetCurrentEntry("LUTLuminance");
    EXPECT_EQ(FileAccess(map_).FileName(), "LUTLuminance");
    EXPECT_EQ(FileAccess(map_, "UserData").FileName(), "UserData");
    EXPECT_EQ(FileAccess(map_, 1U).FileName(), "UserSet1");
    const auto entries = map_->FindNode<EnumerationNode>("FileSelector")->Entries();
    EXPECT_EQ(FileAccess(map_, entries.at(2)).FileName(), "LUTLuminance");

    FileAccess access(map_, "UserSet1");
    EXPECT_EQ(access.MaxSize(), 1024U);
    map_->FindNode<EnumerationNode>("FileSelector")->SetCurrentEntry("UserData");
    EXPECT_EQ(access.MaxSize(), 1024U) << "every query selects the object's own file first";
}

TEST_F(FileAccessTest, RefusesWhatCannotBeAFileAccess) {
    ExpectFailure([] { FileAccess access(nullptr); }, "nodemap == nullptr");
    // Listed but never available, unknown by name, unknown by value, no entry at all.
    EXPECT_THROW(FileAccess(map_, "Firmware"), torv::core::NotAvailableException);
    ExpectFailure([] { FileAccess access(map_, "Firmware"); },
                  "Error-Code: 14 (TORV_RETURN_CODE_NOT_AVAILABLE) | Error-Description: "
                  "TORV_EnumerationNode_SetCurrentEntryBySymbolicValue: entry 'EnumEntry_FileSelector_Firmware' is "
                  "not available");
    EXPECT_THROW(FileAccess(map_, "NoSuchFile"), torv::core::Exception);
    EXPECT_THROW(FileAccess(map_, 99U), torv::core::Exception);
    EXPECT_THROW(FileAccess(map_, std::shared_ptr<torv::core::nodes::EnumerationEntryNode>()),
                 torv::core::InvalidArgumentException);
}

TEST_F(FileAccessTest, UploadMovesChunksOfThePresetLengthAndRestoresIt) {
    SetAccessLength(256);
    const std::string content = Bytes(1000, 7);
    std::istringstream stream(content);
    FileAccess(map_, "UserData").WriteToDevice(stream, Recorder());

    ExpectQuarterChunks();
    EXPECT_EQ(Int("FileAccessLength"), 256) << "the shortened last chunk is not left behind";
    EXPECT_EQ(FileAccess(map_, "UserData").Size(), 1000U);
    EXPECT_EQ(Download("UserData"), content);
}

TEST_F(FileAccessTest, DownloadMovesChunksOfThePresetLengthAndRestoresIt) {
    const std::string content = Bytes(1000, 11);
    Upload("UserData", content);
    SetAccessLength(256);
    std::ostringstream stream;
    FileAccess(map_, "UserData").ReadFromDevice(stream, Recorder());

    ExpectQuarterChunks();
    EXPECT_EQ(stream.str(), content);
    EXPECT_EQ(Int("FileAccessLength"), 256);
}

TEST_F(FileAccessTest, FilesOfTheFullCapacityGoBothWaysThroughLocalFiles) {
    for (const auto& [file, capacity] : {std::pair<const char*, size_t>{"UserData", 4096}, {"UserSet1", 1024}}) {
        const std::string content = Bytes(capacity, static_cast<unsigned>(capacity));
        const std::string source = folder_ + "/" + file + ".in";
        const std::string target = folder_ + "/" + file + ".out";
        WriteLocal(source, content);
        std::vector<float> reported;
        FileAccess(map_, file).WriteToDevice(source, [&](float p) { reported.push_back(p); });
        ASSERT_FALSE(reported.empty());
        EXPECT_FLOAT_EQ(reported.back(), 100.0F);

        FileAccess(map_, file).ReadFromDevice(target, {});
        EXPECT_EQ(ReadLocal(target), content) << file;
    }
}

TEST_F(FileAccessTest, UploadLargerThanTheCapacityIsRefusedBeforeTheFileIsOpened) {
    const std::string kept = Bytes(300, 3);
    Upload("UserData", kept);
    ExpectFailure([] { Upload("UserData", Bytes(4097, 1)); },
                  "File size (4097 byte) is larger than device memory (4096 byte).");
    EXPECT_EQ(Download("UserData"), kept) << "opening for writing would have emptied it";
}

TEST_F(FileAccessTest, EmptyTransfersAndMissingLocalFilesFailWithTheirTexts) {
    FileAccess(map_, "UserSet1").Delete();
    ExpectFailure([] { Download("UserSet1"); }, "No data to read.");
    const std::string target = folder_ + "/never.bin";
    ExpectFailure([&] { FileAccess(map_, "UserSet1").ReadFromDevice(target, {}); }, "No data to read.");
    EXPECT_TRUE(FolderEntries(folder_).empty()) << "no local file for an empty device file";

    ExpectFailure([] { Upload("UserSet1", ""); }, "No data to write.");
    const std::string missing = folder_ + "/missing/file.bin";
    ExpectFailure([&] { FileAccess(map_, "UserData").WriteToDevice(missing, {}); }, "Couldn't open file: " + missing);
    Upload("UserData", Bytes(10, 1));
    ExpectFailure([&] { FileAccess(map_, "UserData").ReadFromDevice(missing, {}); },
                  "Couldn't open file: " + missing);
}

TEST_F(FileAccessTest, FailureInTheMiddleOfATransferStopsItAndClosesTheFile) {
    const std::string content = Bytes(1000, 5);
    Upload("UserData", content);
    SetAccessLength(256);
    int chunks = 0;
    // The third progress report comes between the third and the last, shortened chunk.
    const auto failAfterThird = [&](float) {
        if (++chunks == 3) {
            FailNextFileOperation();
        }
    };
    std::ostringstream stream;
    ExpectFailure([&] { FileAccess(map_, "UserData").ReadFromDevice(stream, failAfterThird); },
                  "Read operation failure.");
    EXPECT_EQ(Int("FileAccessLength"), 256) << "restored after the failed last chunk";
    EXPECT_EQ(chunks, 3);

    chunks = 0;
    std::istringstream source(Bytes(1000, 6));
    ExpectFailure([&] { FileAccess(map_, "UserData").WriteToDevice(source, failAfterThird); },
                  "Write operation failure.");
    EXPECT_EQ(Int("FileAccessLength"), 256);
    // Deleting an open file is refused, so this shows the failed transfer's file was closed.
    EXPECT_NO_THROW(FileAccess(map_, "UserData").Delete());
}

TEST_F(FileAccessTest, RefusedOpenAndDeleteAreReportedNotPassedOver) {
    const std::string content = Bytes(500, 9);
    Upload("UserData", content);
    FailFileOperation("Delete");
    ExpectFailure([] { FileAccess(map_, "UserData").Delete(); }, "Delete operation failure.");
    EXPECT_EQ(FileAccess(map_, "UserData").Size(), 500U);

    FailFileOperation("Open");
    ExpectFailure([] { Download("UserData"); }, "Open operation failure.");
    FailFileOperation("Open");
    ExpectFailure([] { Upload("UserData", Bytes(20, 2)); }, "Open operation failure.");
    EXPECT_EQ(Download("UserData"), content);

    FileAccess(map_, "UserData").Delete();
    EXPECT_EQ(FileAccess(map_, "UserData").Size(), 0U);
}

TEST_F(FileAccessTest, FailedDownloadLeavesTheLocalFileAsItWas) {
    Upload("UserData", Bytes(1000, 4));
    const std::string target = folder_ + "/settings.bin";
    const std::string previous = Bytes(777, 8);
    WriteLocal(target, previous);
    SetAccessLength(256);

    FailFileOperation("Read");
    ExpectFailure([&] { FileAccess(map_, "UserData").ReadFromDevice(target, {}); }, "Read operation failure.");
    EXPECT_EQ(ReadLocal(target), previous);
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.bin"}) << "no partial file left";

    FileAccess(map_, "UserData").ReadFromDevice(target, {});
    EXPECT_EQ(ReadLocal(target), Bytes(1000, 4));
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.bin"});
}

// A write that fails half-way, as on a full disk: the local file stays and the error names it.
TEST_F(FileAccessTest, ADownloadPastTheFileSizeLimitKeepsTheLocalFileAndNamesIt) {
    if (kelvane_test::inFileSizeLimitChild()) {
        const std::string target = kelvane_test::fileSizeLimitArgument();
        Upload("UserData", Bytes(4000, 9));
        kelvane_test::limitFileSize();
        ExpectFailure([&] { FileAccess(map_, "UserData").ReadFromDevice(target, {}); },
                      "Couldn't write \"" + target + "\": File too large");
        return;
    }
    const std::string target = folder_ + "/settings.bin";
    WriteLocal(target, "kept");
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(1024, target));
    EXPECT_EQ(ReadLocal(target), "kept");
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"settings.bin"}) << "no partial file left";
}

// A FIFO would block the upload for ever; a device could be read without end.
TEST_F(FileAccessTest, AnUploadFromWhatIsNotAFileIsRefusedAtOnce) {
    const std::string fifo = folder_ + "/pipe.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder_ + "/folder.bin";
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    for (const std::string& path : {fifo, directory, std::string("/dev/zero")}) {
        ExpectFailure([&] { FileAccess(map_, "UserData").WriteToDevice(path, {}); },
                      "Couldn't read \"" + path + "\": it is not a regular file");
    }
    ::rmdir(directory.c_str());
}

// A stream that claims more bytes than it holds, like a file truncated while it is uploaded.
class ShortStream : public std::stringbuf {
public:
    ShortStream(const std::string& content, std::streamoff claimed) : std::stringbuf(content), claimed_(claimed) {}

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (dir == std::ios_base::end || (dir == std::ios_base::cur && atEnd_)) {
            atEnd_ = true;
            return pos_type(claimed_);
        }
        atEnd_ = false;
        return std::stringbuf::seekoff(offset, dir, which);
    }

private:
    std::streamoff claimed_;
    bool atEnd_ = false;
};

TEST_F(FileAccessTest, StreamEndingBeforeItsLengthFailsInsteadOfLooping) {
    SetAccessLength(256);
    ShortStream buffer(Bytes(300, 1), 1000);
    std::istream stream(&buffer);
    ExpectFailure([&] { FileAccess(map_, "UserData").WriteToDevice(stream, {}); }, "Write operation failure.");
    EXPECT_EQ(Int("FileAccessLength"), 256);
}

}  // namespace
