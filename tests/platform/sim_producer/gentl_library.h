#pragma once
// A small GenTL consumer for the producer tests: loads a .cti with dlopen, resolves every
// function, and offers typed helpers over the two-call queries. Test failures are reported
// through GoogleTest, so helpers that return values use ADD_FAILURE and a neutral value.

#include <gentl/gentl_api.h>
#include <sim_producer/sim_control.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ksim_test {

// Directory of the built .cti files: the GenTL path variable first, then the build's folder.
std::string ProducerDirectory();
std::string ProducerPath(const std::string& kind);  // "gev" or "u3v"

struct GenTL {
#define KSIM_GENTL_FUNCTIONS(X)                                                                                    \
    X(GCInitLib) X(GCCloseLib) X(GCGetInfo) X(GCGetLastError) X(GCReadPort) X(GCWritePort) X(GCGetPortURL)         \
    X(GCGetPortInfo) X(GCGetNumPortURLs) X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked)            \
    X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData) X(EventGetDataInfo) X(EventGetInfo) X(EventFlush)      \
    X(EventKill) X(TLOpen) X(TLClose) X(TLGetInfo) X(TLGetNumInterfaces) X(TLGetInterfaceID) X(TLGetInterfaceInfo) \
    X(TLOpenInterface) X(TLUpdateInterfaceList) X(IFClose) X(IFGetInfo) X(IFGetNumDevices) X(IFGetDeviceID)        \
    X(IFUpdateDeviceList) X(IFGetDeviceInfo) X(IFOpenDevice) X(IFGetParentTL) X(DevGetPort)                       \
    X(DevGetNumDataStreams) X(DevGetDataStreamID) X(DevOpenDataStream) X(DevGetInfo) X(DevClose)                  \
    X(DevGetParentIF) X(DSAnnounceBuffer) X(DSAllocAndAnnounceBuffer) X(DSFlushQueue) X(DSStartAcquisition)        \
    X(DSStopAcquisition) X(DSGetInfo) X(DSGetBufferID) X(DSClose) X(DSRevokeBuffer) X(DSQueueBuffer)               \
    X(DSGetParentDev) X(DSGetBufferInfo) X(DSGetBufferChunkData) X(DSGetNumBufferParts) X(DSGetBufferPartInfo)     \
    X(KelvaneSim_UnplugDevice) X(KelvaneSim_PlugDevice) X(KelvaneSim_SetDeviceLost) X(KelvaneSim_SetDeviceBusy)    \
    X(KelvaneSim_UnplugInterface) X(KelvaneSim_PlugInterface) X(KelvaneSim_FailNextCall)                           \
    X(KelvaneSim_SetUpdateDelay) X(KelvaneSim_FailNextFileOperation)    \
    X(KelvaneSim_CorruptNextChunkData) X(KelvaneSim_SetNextBufferStatus) X(KelvaneSim_FailNextInfoCall)            \
    X(KelvaneSim_FailDeviceInfo) X(KelvaneSim_SetNextBufferStatusType) X(KelvaneSim_SetIncompleteFrames)     \
    X(KelvaneSim_HoldFrameUntilStop)
#define KSIM_MEMBER(name) P##name name = nullptr;
    KSIM_GENTL_FUNCTIONS(KSIM_MEMBER)
#undef KSIM_MEMBER

    void* library = nullptr;
    std::string path;

    // Loads the library (RTLD_LOCAL: both producers can be loaded at once) and resolves all.
    bool Load(const std::string& libraryPath);
    void Unload();

    std::string LastErrorText();

    // Typed info helpers; each asks the size first, like a real consumer.
    std::string TLText(TL_HANDLE system, TL_INFO_CMD command);
    std::string InterfaceId(TL_HANDLE system, uint32_t index);
    std::string DeviceId(IF_HANDLE itf, uint32_t index);
    std::string DeviceText(IF_HANDLE itf, const std::string& id, DEVICE_INFO_CMD command);
    int32_t DeviceAccess(IF_HANDLE itf, const std::string& id);
    template <typename T>
    T BufferValue(DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command);
    template <typename T>
    T StreamValue(DS_HANDLE stream, STREAM_INFO_CMD command);

    // A module's description, unzipped when it comes zipped.
    std::string Description(PORT_HANDLE port);

    // Register access at the addresses the descriptions give.
    GC_ERROR WriteInt(PORT_HANDLE port, uint64_t address, int64_t value, size_t length = 4);
    int64_t ReadInt(PORT_HANDLE port, uint64_t address, size_t length = 4);
    GC_ERROR WriteFloat(PORT_HANDLE port, uint64_t address, double value);
    double ReadFloat(PORT_HANDLE port, uint64_t address);
};

template <typename T>
T GenTL::BufferValue(DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    T value{};
    size_t size = sizeof value;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    const GC_ERROR result = DSGetBufferInfo(stream, buffer, command, &type, &value, &size);
    EXPECT_EQ(result, GC_ERR_SUCCESS) << "buffer info " << command << ": " << LastErrorText();
    EXPECT_EQ(size, sizeof value) << "buffer info " << command;
    return value;
}

template <typename T>
T GenTL::StreamValue(DS_HANDLE stream, STREAM_INFO_CMD command) {
    T value{};
    size_t size = sizeof value;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    const GC_ERROR result = DSGetInfo(stream, command, &type, &value, &size);
    EXPECT_EQ(result, GC_ERR_SUCCESS) << "stream info " << command << ": " << LastErrorText();
    return value;
}

// One producer loaded and initialised, with its system open and lists updated; the
// environment variable of the configuration is set for the life of the object when a
// configuration text is given.
class OpenProducer {
public:
    explicit OpenProducer(const std::string& kind, const std::string& configText = {});
    ~OpenProducer();

    GenTL gentl;
    TL_HANDLE system = nullptr;
    bool ok = false;

    IF_HANDLE OpenInterface(const std::string& id);
    // Opens the first interface listing a device with this serial and the device itself.
    DEV_HANDLE OpenDevice(const std::string& serial, DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_CONTROL,
                          GC_ERROR expected = GC_ERR_SUCCESS);
    std::vector<IF_HANDLE> interfaces;

private:
    std::string configVariable_;
    std::string configFile_;
};

}  // namespace ksim_test
