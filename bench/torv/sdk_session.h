#pragma once
// The simulated camera driven through the SDK's C interface, as an application would.

#include <string>
#include <vector>

#include "torv/torv.h"

namespace torv_bench {

// Starts the SDK, loads the producer at producerPath and opens the camera with that serial on
// the interface whose ID ends with interfaceSuffix; the destructor closes the SDK. Throws
// std::runtime_error naming the failing function and the SDK's last error.
class SdkCamera {
public:
    SdkCamera(const std::string& producerPath, const std::string& interfaceSuffix, const std::string& serial);
    ~SdkCamera();
    SdkCamera(const SdkCamera&) = delete;
    SdkCamera& operator=(const SdkCamera&) = delete;

    // A node of the camera's own node map.
    TORV_NODE* RemoteNode(const std::string& name);
    void SetInteger(const std::string& name, long long value);
    void SetFloat(const std::string& name, double value);
    void Execute(const std::string& name);

    // Announces and queues count buffers of the current payload size, starts the stream and
    // the camera.
    void StartStreaming(size_t count);
    void StopStreaming();
    TORV_DATA_STREAM* Stream() const { return stream_; }
    // Frames delivered since the start, read past the cache from the stream's node map.
    unsigned long long Delivered();

    // Throws for a non-zero status.
    static void Check(int status, const char* call);

private:
    TORV_DEVICE* device_ = nullptr;
    TORV_NODE_MAP* remote_ = nullptr;
    TORV_DATA_STREAM* stream_ = nullptr;
    TORV_INTEGER_NODE* delivered_ = nullptr;
    std::vector<TORV_BUFFER*> buffers_;
    bool streaming_ = false;
};

}  // namespace torv_bench
