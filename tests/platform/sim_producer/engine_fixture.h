#pragma once
// A camera driven the way a consumer drives it: its description loaded into the GenICam
// engine, with the engine reading and writing through the producer's remote port.

#include "stream_fixture.h"

#include <genicam/genicam.h>

#include <memory>

namespace ksim_test {

// The engine's port over a GenTL port; a refused transfer becomes a genicam::Error.
class GenTLPort : public genicam::Port {
public:
    GenTLPort(GenTL& gentl, PORT_HANDLE port) : gentl_(gentl), port_(port) {}
    void Read(std::uint64_t address, void* data, std::size_t length) override;
    void Write(std::uint64_t address, const void* data, std::size_t length) override;

private:
    GenTL& gentl_;
    PORT_HANDLE port_;
};

// Loads the description of a port's module into a node map connected to that port.
std::shared_ptr<genicam::NodeMap> LoadNodeMap(GenTL& gentl, PORT_HANDLE port);

class EngineFixture : public StreamFixture {
protected:
    void OpenCamera(const std::string& kind, const std::string& serial, const std::string& config = {});
    genicam::Node& Node(const std::string& name) { return *map->FindNode(name); }
    void Select(const std::string& enumeration, const std::string& entry) {
        Node(enumeration).SetCurrentEntryBySymbolic(entry);
    }
    // Acquires with the engine (start, then lock) and returns the next frame's bytes.
    std::vector<uint8_t> Grab();
    void StartWithEngine();
    void StopWithEngine();
    // After DeviceReset: closes the broken handles, waits for the camera to be listed again
    // and opens it anew in the same producer (whose lifetime the camera's flash shares).
    void ReopenAfterRestart(const std::string& deviceId);

    std::shared_ptr<genicam::NodeMap> map;
};

// Mean of each channel of an RGB8 image.
struct ChannelMeans {
    double red = 0, green = 0, blue = 0;
};
ChannelMeans MeansOfRgb8(const std::vector<uint8_t>& image);

}  // namespace ksim_test
