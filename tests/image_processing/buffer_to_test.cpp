// Camera buffers of the simulated colour camera, taken through the real SDK binding, turned into
// images and on into what the camera window shows.

#include <img/gui/qimage_conversion.h>
#include <torv/buffer_image.h>
#include <torv/buffer_to.h>
#include <torv/core/buffer.h>
#include <torv/core/data_stream.h>
#include <torv/core/data_stream_descriptor.h>
#include <torv/core/device.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/node_map.h>
#include <sim_producer/sim_control.h>
#include <torv/core/buffer_chunk.h>
#include <torv/core/nodes/boolean_node.h>
#include <torv/core/nodes/command_node.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/integer_node.h>
#include <torv/core/remote_device.h>
#include <torv/ipl/exception.h>
#include <torv/ipl/image_converter.h>
#include <torv_call_wrappers/exceptions.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio> // std::remove
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace torv::core;
using torv::ipl::PixelFormatName;

constexpr const char* kSerial = "40009001";
constexpr std::uint32_t kWidth = 512; // a whole number of the scene's 256-pixel periods
constexpr std::uint32_t kHeight = 64;
constexpr std::uint32_t kImageOffset = 48;
constexpr std::uint64_t kAllFrames = ~std::uint64_t{0};
constexpr std::uint64_t kImageChunkId = 0x0A000001;

// The scene's bands average 30 % of full scale over a whole period; the colour sensor sees red
// at 0.9 and blue at 0.7 of that, green in full.
constexpr double kSceneMean = 0.3 * 255;
constexpr std::array<double, 3> kSceneRgbMeans = {0.9 * kSceneMean, kSceneMean, 0.7 * kSceneMean};

// One colour camera, small and fast, whose buffers hold a header before the image.
std::string WriteCameraConfig() {
    const std::string path = "/tmp/kelvane_buffer_to_" + std::to_string(::getpid()) + ".ini";
    std::ofstream file(path);
    file << "[camera]\n"
         << "vendor = Vyn\nmodel = VG-512C\nserial = " << kSerial << "\n"
         << "width = " << kWidth << "\nheight = " << kHeight << "\n"
         << "pixel_format = BayerRG8\nframe_rate = 200\naddress = 192.168.10.31\n"
         << "image_offset = " << kImageOffset << "\n";
    return path;
}

// The mean of each channel of an 8-bit image: one value for a grey image, three for RGB.
std::vector<double> ChannelMeans(const torv::ipl::Image& image) {
    const std::uint32_t channels = torv::ipl::PixelFormat(image.PixelFormat()).NumChannels();
    std::vector<double> sums(channels, 0.0);
    for (std::uint32_t y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.PixelPointer(0, y);
        for (std::uint32_t x = 0; x < image.Width() * channels; ++x) {
            sums[x % channels] += row[x];
        }
    }
    for (double& sum : sums) {
        sum /= double(image.Width()) * image.Height();
    }
    return sums;
}

std::vector<double> ChannelMeans(const QImage& image) {
    std::vector<double> sums(3, 0.0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sums[0] += qRed(pixel);
            sums[1] += qGreen(pixel);
            sums[2] += qBlue(pixel);
        }
    }
    for (double& sum : sums) {
        sum /= double(image.width()) * image.height();
    }
    return sums;
}

class SimulatedColourCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        configPath_ = WriteCameraConfig();
        ::setenv("KELVANE_SIM_GEV_CONFIG", configPath_.c_str(), 1);
    }
    static void TearDownTestSuite() { std::remove(configPath_.c_str()); }

    void SetUp() override {
        torv::Library::Initialize();
        torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == kSerial) {
                device_ = descriptor->OpenDevice(DeviceAccessType::Control);
            }
        }
        ASSERT_NE(device_, nullptr) << "the configured camera was not found";
        stream_ = device_->DataStreams().at(0)->OpenDataStream();
        nodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
    }

    void TearDown() override {
        stream_.reset();
        nodeMap_.reset();
        device_.reset();
        torv::Library::Close();
    }

    // Sets the camera's pixel format and starts streaming into two buffers of bufferSize bytes
    // (0: the payload size); returns the first filled buffer.
    std::shared_ptr<Buffer> Grab(PixelFormatName format, std::uint32_t bufferSize = 0) {
        nodeMap_->FindNode<nodes::EnumerationNode>("PixelFormat")->SetCurrentEntry(static_cast<std::int64_t>(format));
        if (bufferSize == 0) {
            bufferSize = static_cast<std::uint32_t>(
                nodeMap_->FindNode<nodes::IntegerNode>("PayloadSize")->Value(nodes::NodeCacheUsePolicy::BypassCache));
        }
        for (int i = 0; i < 2; ++i) {
            stream_->QueueBuffer(stream_->AllocAndAnnounceBuffer(bufferSize, nullptr));
        }
        stream_->StartAcquisition(AcquisitionStartMode::Default, kAllFrames);
        nodeMap_->FindNode<nodes::CommandNode>("AcquisitionStart")->Execute();
        return stream_->WaitForFinishedBuffer(5000);
    }

    void StopGrabbing() {
        nodeMap_->FindNode<nodes::CommandNode>("AcquisitionStop")->Execute();
        stream_->StopAcquisition(AcquisitionStopMode::Default);
        stream_->Flush(DataStreamFlushMode::DiscardAll);
        for (const auto& buffer : stream_->AnnouncedBuffers()) {
            stream_->RevokeBuffer(buffer);
        }
    }

    // Chunk mode: the payload is chunk data only, the image its first chunk.
    void SetChunkMode(bool active) { nodeMap_->FindNode<nodes::BooleanNode>("ChunkModeActive")->SetValue(active); }

    void EnableChunk(const std::string& chunk, bool enable) {
        nodeMap_->FindNode<nodes::EnumerationNode>("ChunkSelector")->SetCurrentEntry(chunk);
        nodeMap_->FindNode<nodes::BooleanNode>("ChunkEnable")->SetValue(enable);
    }

    // The producer's fault injection: corrupts the chunk data of the camera's next buffer.
    static void CorruptNextChunkData(std::int32_t mode) {
        const char* directory = std::getenv("GENICAM_GENTL64_PATH");
        ASSERT_NE(directory, nullptr);
        const std::string path = std::string(directory) + "/kelvane_sim_gev.cti";
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << "the SDK has not loaded " << path;
        const auto corrupt =
            reinterpret_cast<PKelvaneSim_CorruptNextChunkData>(::dlsym(library, "KelvaneSim_CorruptNextChunkData"));
        ::dlclose(library); // the SDK's own reference keeps it loaded
        ASSERT_NE(corrupt, nullptr);
        ASSERT_EQ(corrupt(kSerial, mode), 0);
    }

    // Every pixel format the camera offers.
    std::vector<PixelFormatName> OfferedFormats() {
        std::vector<PixelFormatName> formats;
        for (const auto& entry : nodeMap_->FindNode<nodes::EnumerationNode>("PixelFormat")->Entries()) {
            formats.push_back(static_cast<PixelFormatName>(entry->Value()));
        }
        return formats;
    }

    static std::string configPath_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<DataStream> stream_;
    std::shared_ptr<NodeMap> nodeMap_;
};

std::string SimulatedColourCamera::configPath_;

TEST_F(SimulatedColourCamera, EveryPixelFormatBecomesAnImageOfTheScene) {
    const std::vector<PixelFormatName> formats = OfferedFormats();
    ASSERT_GE(formats.size(), 30u) << "the colour camera offers mono, Bayer and colour formats";
    const torv::ipl::ImageConverter converter;
    for (const PixelFormatName format : formats) {
        const std::string name = torv::ipl::ToString(format);
        SCOPED_TRACE(name);
        const std::shared_ptr<Buffer> buffer = Grab(format);
        ASSERT_FALSE(buffer->IsIncomplete());

        const torv::ipl::Image image = torv::BufferTo<torv::ipl::Image>(buffer);
        EXPECT_EQ(image.PixelFormat(), format);
        EXPECT_EQ(image.Width(), kWidth);
        EXPECT_EQ(image.Height(), kHeight);
        // Over the buffer's memory, after the header: no copy.
        EXPECT_EQ(image.Data(), static_cast<std::uint8_t*>(buffer->BasePtr()) + kImageOffset);

        // Decoded as the camera window will, the image shows the scene's brightness, and a
        // colour image its colour balance: a wrong format, layout or Bayer phase shifts them.
        const bool mono = name.rfind("Mono", 0) == 0;
        const torv::ipl::Image decoded = converter.Convert(image, mono ? PixelFormatName::Mono8 : PixelFormatName::RGB8);
        const std::vector<double> means = ChannelMeans(decoded);
        if (mono) {
            EXPECT_NEAR(means.at(0), kSceneMean, 2.0);
        } else {
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(means.at(channel), kSceneRgbMeans[channel], 2.0) << "channel " << channel;
            }
        }
        StopGrabbing();
    }
}

TEST_F(SimulatedColourCamera, BayerFrameShownInColourKeepsTheMosaicsChannelMeans) {
    const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::BayerRG8);
    const torv::ipl::Image raw = torv::BufferTo<torv::ipl::Image>(buffer);

    // The raw mosaic: red on even rows and columns, blue on odd rows and columns, green between.
    std::array<double, 3> siteSums{};
    std::array<double, 3> siteCounts{};
    for (std::uint32_t y = 0; y < raw.Height(); ++y) {
        const std::uint8_t* row = raw.PixelPointer(0, y);
        for (std::uint32_t x = 0; x < raw.Width(); ++x) {
            const int channel = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            siteSums[channel] += row[x];
            siteCounts[channel] += 1;
        }
    }

    // What the image collector and the camera window do with it.
    const torv::ipl::ImageConverter converter;
    const torv::ipl::Image rgb = converter.Convert(raw, PixelFormatName::RGB8);
    const QImage shown = img::gui::ConvertToQImage(rgb);
    StopGrabbing();

    ASSERT_EQ(shown.format(), QImage::Format_RGB888);
    ASSERT_EQ(shown.width(), int(kWidth));
    ASSERT_EQ(shown.height(), int(kHeight));
    const std::vector<double> shownMeans = ChannelMeans(shown);
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const double siteMean = siteSums[channel] / siteCounts[channel];
        EXPECT_NEAR(siteMean, kSceneRgbMeans[channel], 1.5);
        EXPECT_NEAR(shownMeans[channel], siteMean, 1.5);
    }
    // Red and blue differ by far more than the tolerance, so swapped channels cannot pass.
    EXPECT_GT(shownMeans[0] - shownMeans[2], 10.0);
}

TEST_F(SimulatedColourCamera, ChunkPayloadsOfEveryPixelFormatBecomeImagesOfTheScene) {
    SetChunkMode(true);
    const torv::ipl::ImageConverter converter;
    for (const PixelFormatName format : OfferedFormats()) {
        const std::string name = torv::ipl::ToString(format);
        SCOPED_TRACE(name);
        const std::shared_ptr<Buffer> buffer = Grab(format);
        ASSERT_FALSE(buffer->HasImage());

        const torv::ipl::Image image = torv::BufferTo<torv::ipl::Image>(buffer);
        EXPECT_EQ(image.PixelFormat(), format);
        EXPECT_EQ(image.Width(), kWidth);
        EXPECT_EQ(image.Height(), kHeight);
        // The image chunk, which leads the payload; the header of image payloads is not there.
        const auto chunks = buffer->Chunks();
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks.front()->ID(), kImageChunkId);
        EXPECT_EQ(image.Data(), chunks.front()->BasePtr());
        EXPECT_EQ(image.Data(), buffer->BasePtr());

        const bool mono = name.rfind("Mono", 0) == 0;
        const std::vector<double> means =
            ChannelMeans(converter.Convert(image, mono ? PixelFormatName::Mono8 : PixelFormatName::RGB8));
        EXPECT_NEAR(means.at(0), mono ? kSceneMean : kSceneRgbMeans[0], 2.0);
        EXPECT_NEAR(means.back(), mono ? kSceneMean : kSceneRgbMeans[2], 2.0);
        StopGrabbing();
    }
}

TEST_F(SimulatedColourCamera, ChunkPayloadWithEveryChunkAndTheMakerChunk) {
    SetChunkMode(true);
    for (const char* chunk : {"Timestamp", "FrameID", "ExposureTime", "ImageLayout"}) {
        EnableChunk(chunk, true);
    }
    const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::Mono12p);
    bool makerChunkSeen = false;
    for (const auto& chunk : buffer->Chunks()) {
        makerChunkSeen = makerChunkSeen || chunk->ID() == torv::kLineSkipChunkId;
    }
    EXPECT_TRUE(makerChunkSeen);

    const torv::ipl::Image image = torv::BufferTo<torv::ipl::Image>(buffer);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::Mono12p);
    EXPECT_EQ(image.Height(), kHeight);
    EXPECT_EQ(image.Data(), buffer->BasePtr());
    StopGrabbing();
}

TEST_F(SimulatedColourCamera, ChunkPayloadWithoutTheSizeChunksIsRefusedWithText) {
    SetChunkMode(true);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Width", "Buffer has no ChunkWidth."},
        {"Height", "Buffer has no ChunkHeight."},
        {"PixelFormat", "Buffer has no ChunkPixelFormat."}};
    for (const auto& [chunk, text] : cases) {
        SCOPED_TRACE(chunk);
        EnableChunk(chunk, false);
        const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::Mono8);
        try {
            torv::BufferTo<torv::ipl::Image>(buffer);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidCastException& e) {
            EXPECT_STREQ(e.what(), text);
        }
        StopGrabbing();
        EnableChunk(chunk, true);
    }
}

TEST_F(SimulatedColourCamera, CorruptChunkDataGivesAnErrorOrTheIntactImage) {
    SetChunkMode(true);
    EnableChunk("ImageLayout", true);
    // Faults of the maker chunk do not touch the image chunk that a chunk payload is made of.
    for (const std::int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE("corruption " + std::to_string(mode));
        CorruptNextChunkData(mode);
        const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::Mono8);
        const torv::ipl::Image image = torv::BufferTo<torv::ipl::Image>(buffer);
        EXPECT_EQ(image.Height(), kHeight);
        EXPECT_EQ(image.Data(), buffer->BasePtr());
        StopGrabbing();
    }
    // A trailer that claims more data than the payload holds: the chunks cannot be read.
    CorruptNextChunkData(4);
    const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::Mono8);
    EXPECT_THROW(torv::BufferTo<torv::ipl::Image>(buffer), torv::core::Exception);
    StopGrabbing();
}

TEST_F(SimulatedColourCamera, EmptyBufferPointerIsRefusedBeforeAnySdkCall) {
    try {
        torv::BufferTo<torv::ipl::Image>(nullptr);
        FAIL() << "no exception";
    } catch (const InvalidArgumentException& e) {
        EXPECT_STREQ(e.what(), "The given buffer is a nullptr!");
    }
}

TEST_F(SimulatedColourCamera, BufferTooSmallForTheFrameGivesAnErrorNotAnImage) {
    // The camera fills what fits and flags the buffer; the rows it reports do not fit.
    const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::BayerRG8, kImageOffset + kWidth * kHeight / 2);
    EXPECT_TRUE(buffer->IsIncomplete());
    EXPECT_THROW(torv::BufferTo<torv::ipl::Image>(buffer), torv::ipl::BufferTooSmallException);
    StopGrabbing();
}

TEST_F(SimulatedColourCamera, RevokedBufferIsRefusedByTheSdk) {
    const std::shared_ptr<Buffer> buffer = Grab(PixelFormatName::Mono8);
    StopGrabbing();
    EXPECT_THROW(torv::BufferTo<torv::ipl::Image>(buffer), torv::core::Exception);
}

} // namespace
