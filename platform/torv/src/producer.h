#pragma once
// One loaded GenTL producer: the shared library, its function table resolved once, and the
// conversion of its error codes. Shared by every module object of that producer.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gentl/gentl_api.h"

namespace torv_impl {

// Every GenTL function the SDK calls; the producer must export those marked required. The
// data-stream functions are optional (a control-only producer has none: its devices open, its
// streams do not), and so are the module info functions, whose facts can be asked one level up.
#define TORV_GENTL_FUNCTIONS(REQUIRED, OPTIONAL)                                                          \
    REQUIRED(GCInitLib) REQUIRED(GCCloseLib) REQUIRED(GCGetInfo) REQUIRED(GCGetLastError)                 \
    REQUIRED(GCReadPort) REQUIRED(GCWritePort) OPTIONAL(GCGetPortURL) OPTIONAL(GCGetPortInfo)             \
    OPTIONAL(GCGetNumPortURLs) OPTIONAL(GCGetPortURLInfo) OPTIONAL(GCRegisterEvent)                      \
    OPTIONAL(GCUnregisterEvent) OPTIONAL(EventGetData) OPTIONAL(EventGetDataInfo) OPTIONAL(EventGetInfo) \
    OPTIONAL(EventFlush) OPTIONAL(EventKill) REQUIRED(TLOpen) REQUIRED(TLClose) OPTIONAL(TLGetInfo)       \
    REQUIRED(TLGetNumInterfaces) REQUIRED(TLGetInterfaceID) REQUIRED(TLGetInterfaceInfo)                 \
    REQUIRED(TLOpenInterface) REQUIRED(TLUpdateInterfaceList) REQUIRED(IFClose) OPTIONAL(IFGetInfo)      \
    REQUIRED(IFGetNumDevices) REQUIRED(IFGetDeviceID) REQUIRED(IFUpdateDeviceList)                       \
    REQUIRED(IFGetDeviceInfo) REQUIRED(IFOpenDevice) REQUIRED(DevGetPort) OPTIONAL(DevGetNumDataStreams) \
    OPTIONAL(DevGetDataStreamID) OPTIONAL(DevOpenDataStream) OPTIONAL(DevGetInfo) REQUIRED(DevClose)     \
    OPTIONAL(DSAnnounceBuffer) OPTIONAL(DSAllocAndAnnounceBuffer) OPTIONAL(DSFlushQueue)                 \
    OPTIONAL(DSStartAcquisition) OPTIONAL(DSStopAcquisition) OPTIONAL(DSGetInfo) OPTIONAL(DSGetBufferID) \
    OPTIONAL(DSClose) OPTIONAL(DSRevokeBuffer) OPTIONAL(DSQueueBuffer) OPTIONAL(DSGetBufferInfo)         \
    OPTIONAL(DSGetBufferChunkData)

struct GenTlFunctions {
#define TORV_GENTL_MEMBER(name) P##name name = nullptr;
    TORV_GENTL_FUNCTIONS(TORV_GENTL_MEMBER, TORV_GENTL_MEMBER)
#undef TORV_GENTL_MEMBER
};

// A GenTL information query: fills type, buffer and size like the *GetInfo functions.
using InfoQuery = std::function<GC_ERROR(INFO_DATATYPE* type, void* buffer, size_t* size)>;

class TransportLayer;

class Producer : public std::enable_shared_from_this<Producer> {
public:
    // Loads the producer file at path and initialises it. Code 16 with the reason when the
    // file cannot be loaded, lacks a required function or refuses to initialise; code 14
    // when the same file is already loaded.
    static std::shared_ptr<Producer> Load(const std::string& path);
    // What Load checks before it loads the file, alone: its structure and, once in this
    // process's life for the file as it is, its trial in a helper process. Code 16 with the
    // reason the first time a file is refused, code 14 after.
    static void Try(const std::string& path);
    ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    const GenTlFunctions& Api() const { return api_; }
    // The canonical path of the producer file and its folder.
    const std::string& Path() const { return path_; }
    std::string Folder() const;

    // Throws the SDK error of a failed GenTL call, naming the call and the producer's reason.
    void Check(GC_ERROR result, const char* call) const;
    // Throws code 14 (not available) unless the producer exports the optional function.
    template <typename F>
    F Require(F function, const char* name) const {
        if (function == nullptr) {
            ThrowMissing(name);
        }
        return function;
    }

    // Two-call information queries.
    std::string QueryString(const InfoQuery& query, const char* call) const;
    std::uint64_t QueryNumber(const InfoQuery& query, const char* call) const;

    // The producer's system module: opened once, shared by every system object, closed with
    // the last of them.
    std::shared_ptr<TransportLayer> OpenTransportLayer();

private:
    Producer() = default;
    [[noreturn]] void ThrowMissing(const char* name) const;

    void* library_ = nullptr;
    GenTlFunctions api_;
    std::string path_;
    std::uint64_t identity_[2] = {0, 0};
    std::mutex tlMutex_;
    std::weak_ptr<TransportLayer> transportLayer_;
};

// The SDK code of a GenTL error code.
int CodeOfGenTlError(GC_ERROR error) noexcept;

}  // namespace torv_impl
