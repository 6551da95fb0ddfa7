#pragma once
// The simulated camera driven straight through the producer's GenTL functions, with no SDK in
// between: the baseline the SDK's costs are measured against.

#include <memory>
#include <string>
#include <vector>

#include "gentl/gentl_api.h"
#include "genicam/node_map.h"

namespace torv_bench {

// The producer's functions, resolved once from the loaded library.
struct GenTlTable {
    PGCInitLib GCInitLib = nullptr;
    PGCCloseLib GCCloseLib = nullptr;
    PGCGetLastError GCGetLastError = nullptr;
    PGCReadPort GCReadPort = nullptr;
    PGCWritePort GCWritePort = nullptr;
    PGCGetPortURL GCGetPortURL = nullptr;
    PGCRegisterEvent GCRegisterEvent = nullptr;
    PGCUnregisterEvent GCUnregisterEvent = nullptr;
    PEventGetData EventGetData = nullptr;
    PTLOpen TLOpen = nullptr;
    PTLClose TLClose = nullptr;
    PTLUpdateInterfaceList TLUpdateInterfaceList = nullptr;
    PTLGetNumInterfaces TLGetNumInterfaces = nullptr;
    PTLGetInterfaceID TLGetInterfaceID = nullptr;
    PTLOpenInterface TLOpenInterface = nullptr;
    PIFClose IFClose = nullptr;
    PIFUpdateDeviceList IFUpdateDeviceList = nullptr;
    PIFGetNumDevices IFGetNumDevices = nullptr;
    PIFGetDeviceID IFGetDeviceID = nullptr;
    PIFOpenDevice IFOpenDevice = nullptr;
    PDevGetPort DevGetPort = nullptr;
    PDevGetDataStreamID DevGetDataStreamID = nullptr;
    PDevOpenDataStream DevOpenDataStream = nullptr;
    PDevClose DevClose = nullptr;
    PDSAllocAndAnnounceBuffer DSAllocAndAnnounceBuffer = nullptr;
    PDSQueueBuffer DSQueueBuffer = nullptr;
    PDSFlushQueue DSFlushQueue = nullptr;
    PDSStartAcquisition DSStartAcquisition = nullptr;
    PDSStopAcquisition DSStopAcquisition = nullptr;
    PDSGetInfo DSGetInfo = nullptr;
    PDSRevokeBuffer DSRevokeBuffer = nullptr;
    PDSClose DSClose = nullptr;
};

// One open camera of the producer at producerPath: system, interface, device, remote node map
// (the engine over the producer's port) and data stream. Throws std::runtime_error naming the
// failing function and the producer's text. Only one may exist at a time, and not while the
// SDK has the same producer loaded.
class DirectCamera {
public:
    DirectCamera(const std::string& producerPath, const std::string& interfaceSuffix, const std::string& serial);
    ~DirectCamera();
    DirectCamera(const DirectCamera&) = delete;
    DirectCamera& operator=(const DirectCamera&) = delete;

    const GenTlTable& Api() const { return api_; }
    genicam::NodeMap& Remote() { return *remote_; }
    // The remote device's description file, as the producer serves it (plain or zipped).
    const std::vector<unsigned char>& Description() const { return description_; }
    // Reads length bytes of the remote device's registers.
    void ReadRemote(std::uint64_t address, void* data, size_t length);
    void WriteRemote(std::uint64_t address, const void* data, size_t length);

    // Announces and queues count buffers of the current payload size, registers the new-buffer
    // event and starts the stream and the camera.
    void StartStreaming(size_t count);
    void StopStreaming();
    DS_HANDLE Stream() const { return stream_; }
    EVENT_HANDLE NewBufferEvent() const { return newBuffer_; }
    std::uint64_t Delivered() const;

    // Throws for anything but success.
    void Check(GC_ERROR result, const char* function) const;

private:
    void Release() noexcept;

    void* library_ = nullptr;
    GenTlTable api_;
    TL_HANDLE system_ = nullptr;
    IF_HANDLE interface_ = nullptr;
    DEV_HANDLE device_ = nullptr;
    PORT_HANDLE remotePort_ = nullptr;
    DS_HANDLE stream_ = nullptr;
    EVENT_HANDLE newBuffer_ = nullptr;
    std::vector<BUFFER_HANDLE> buffers_;
    std::vector<unsigned char> description_;
    std::shared_ptr<genicam::NodeMap> remote_;
    bool streaming_ = false;
};

}  // namespace torv_bench
