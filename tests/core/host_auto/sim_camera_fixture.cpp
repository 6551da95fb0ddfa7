#include "sim_camera_fixture.h"

#include <torv/buffer_to.h>
#include <torv/core/buffer.h>
#include <torv/core/data_stream_descriptor.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/nodes.h>
#include <torv/core/remote_device.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace host_auto_test {

using namespace torv::core;

std::string SimCameraFixture::configPath_;

torv::ipl::Image UniformMono8(std::uint8_t value, std::uint32_t width, std::uint32_t height) {
    torv::ipl::Image image(torv::ipl::PixelFormatName::Mono8, width, height);
    std::memset(image.Data(), value, std::size_t{width} * height);
    return image;
}

torv::ipl::Image UniformBayerRG8(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint32_t width,
                                 std::uint32_t height) {
    torv::ipl::Image image(torv::ipl::PixelFormatName::BayerRG8, width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.Data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            // R G / G B
            row[x] = (y % 2 == 0) ? (x % 2 == 0 ? red : green) : (x % 2 == 0 ? green : blue);
        }
    }
    return image;
}

int ProcessAndWait(AutoFeaturesManager& manager, const torv::ipl::Image& image) {
    const int result = manager.ProcessImage(image);
    while (manager.IsCalculating()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}

void SimCameraFixture::SetUpTestSuite() {
    configPath_ = "/tmp/kelvane_host_auto_" + std::to_string(::getpid()) + ".ini";
    std::ofstream file(configPath_);
    const auto camera = [&](const char* serial, const char* format, const char* address, const char* features) {
        file << "[camera]\nvendor = Vyn\nmodel = VG-512\nserial = " << serial << "\nwidth = " << kWidth
             << "\nheight = " << kHeight << "\npixel_format = " << format << "\nframe_rate = 200\naddress = " << address
             << "\n";
        if (features[0] != '\0') file << "features = " << features << "\n";
    };
    camera(kColourSerial, "BayerRG8", "192.168.10.41", "");
    camera(kMonoSerial, "Mono8", "192.168.10.42", "");
    camera(kNoSelectorSerial, "Mono8", "192.168.10.43", "no_gain_selector");
    file.close();
    ::setenv("KELVANE_SIM_GEV_CONFIG", configPath_.c_str(), 1);
}

void SimCameraFixture::TearDownTestSuite() { std::remove(configPath_.c_str()); }

void SimCameraFixture::Open(const std::string& serial) {
    torv::Library::Initialize();
    libraryOpen_ = true;
    torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
    for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
        if (descriptor->SerialNumber() == serial) {
            device_ = descriptor->OpenDevice(DeviceAccessType::Control);
        }
    }
    ASSERT_NE(device_, nullptr) << "the configured camera " << serial << " was not found";
    nodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
}

void SimCameraFixture::TearDown() { Close(); }

void SimCameraFixture::Close() {
    if (stream_) StopStreaming();
    nodeMap_.reset();
    device_.reset();
    if (libraryOpen_) torv::Library::Close();
    libraryOpen_ = false;
}

double SimCameraFixture::Float(const std::string& name) {
    return nodeMap_->FindNode<nodes::FloatNode>(name)->Value(nodes::NodeCacheUsePolicy::BypassCache);
}

void SimCameraFixture::SetFloat(const std::string& name, double value) {
    nodeMap_->FindNode<nodes::FloatNode>(name)->SetValue(value);
}

std::string SimCameraFixture::GainSelectorEntry() {
    return nodeMap_->FindNode<nodes::EnumerationNode>("GainSelector")
        ->CurrentEntry(nodes::NodeCacheUsePolicy::BypassCache)
        ->SymbolicValue();
}

void SimCameraFixture::SetGainSelectorEntry(const std::string& entry) {
    nodeMap_->FindNode<nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(entry);
}

double SimCameraFixture::GainOf(const std::string& entry) {
    const std::string before = GainSelectorEntry();
    SetGainSelectorEntry(entry);
    const double gain = Float("Gain");
    SetGainSelectorEntry(before);
    return gain;
}

void SimCameraFixture::SetGainOf(const std::string& entry, double value) {
    const std::string before = GainSelectorEntry();
    SetGainSelectorEntry(entry);
    SetFloat("Gain", value);
    SetGainSelectorEntry(before);
}

void SimCameraFixture::StartStreaming() {
    stream_ = device_->DataStreams().at(0)->OpenDataStream();
    const auto payload = static_cast<std::uint32_t>(
        nodeMap_->FindNode<nodes::IntegerNode>("PayloadSize")->Value(nodes::NodeCacheUsePolicy::BypassCache));
    stream_->AllocAndAnnounceBuffer(payload, nullptr);
    stream_->StartAcquisition(AcquisitionStartMode::Default, ~std::uint64_t{0});
    nodeMap_->FindNode<nodes::CommandNode>("AcquisitionStart")->Execute();
}

torv::ipl::Image SimCameraFixture::TakeFrame() {
    // The first frame after queuing may have been set up just before; the second cannot.
    for (int take = 0; take < 2; ++take) {
        stream_->QueueBuffer(stream_->AnnouncedBuffers().at(0));
        buffer_ = stream_->WaitForFinishedBuffer(5000);
    }
    return torv::BufferTo<torv::ipl::Image>(buffer_);
}

void SimCameraFixture::StopStreaming() {
    nodeMap_->FindNode<nodes::CommandNode>("AcquisitionStop")->Execute();
    stream_->StopAcquisition(AcquisitionStopMode::Default);
    stream_->Flush(DataStreamFlushMode::DiscardAll);
    buffer_.reset();
    for (const auto& buffer : stream_->AnnouncedBuffers()) {
        stream_->RevokeBuffer(buffer);
    }
    stream_.reset();
}

}  // namespace host_auto_test
