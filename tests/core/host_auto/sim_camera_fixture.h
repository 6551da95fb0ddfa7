#pragma once
// Simulated cameras of our own configuration, opened through the SDK binding, for the host
// automatic functions: a colour camera, a mono camera and a mono camera without "GainSelector".

#include <host_auto/auto_features_manager.h>
#include <torv/core/data_stream.h>
#include <torv/core/device.h>
#include <torv/core/node_map.h>
#include <torv/ipl/image.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host_auto_test {

constexpr const char* kColourSerial = "41000001";
constexpr const char* kMonoSerial = "41000002";
constexpr const char* kNoSelectorSerial = "41000003";
constexpr std::uint32_t kWidth = 512;  // two of the scene's 256-pixel periods
constexpr std::uint32_t kHeight = 64;

// A uniform 8-bit image: Mono8 of value, or BayerRG8 with the given red, green and blue sites.
torv::ipl::Image UniformMono8(std::uint8_t value, std::uint32_t width = kWidth, std::uint32_t height = kHeight);
torv::ipl::Image UniformBayerRG8(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                 std::uint32_t width = kWidth, std::uint32_t height = kHeight);

// Hands image to the manager and waits until the calculation it may have started has ended.
int ProcessAndWait(AutoFeaturesManager& manager, const torv::ipl::Image& image);

class SimCameraFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    // Opens the camera with this serial number; its remote node map becomes nodeMap_.
    void Open(const std::string& serial);
    // Stops streaming, closes the camera and the SDK; nothing when nothing is open.
    void Close();

    double Float(const std::string& name);
    void SetFloat(const std::string& name, double value);
    std::string GainSelectorEntry();
    void SetGainSelectorEntry(const std::string& entry);
    // "Gain" under the entry; the selector is put back afterwards.
    double GainOf(const std::string& entry);
    void SetGainOf(const std::string& entry, double value);

    // Streaming through one buffer: every taken frame was exposed after the previous take
    // returned, so it shows the camera's values as they were then.
    void StartStreaming();
    torv::ipl::Image TakeFrame();
    void StopStreaming();

    std::shared_ptr<torv::core::Device> device_;
    std::shared_ptr<torv::core::NodeMap> nodeMap_;
    std::shared_ptr<torv::core::DataStream> stream_;
    std::shared_ptr<torv::core::Buffer> buffer_;

private:
    static std::string configPath_;
    bool libraryOpen_ = false;
};

}  // namespace host_auto_test
