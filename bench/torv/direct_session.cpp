/*
 * Opens one camera through a GenTL producer and streams from it without any layer in between. The
 * constructor loads the library, fills the function table, walks from system to interface to
 * device, reads the description through the remote port and builds a node map from it, then opens
 * a data stream. Register access by that node map comes back through ReadRemote and WriteRemote,
 * and Check turns failed producer calls into exceptions. Handles are kept in members, so Release
 * can tell from the null ones how far opening got. StartStreaming has to come before
 * StopStreaming, and image settings before both.
 */
#include "direct_session.h"

#include <dlfcn.h>

#include <functional>
#include <stdexcept>

namespace torv_bench {
namespace {

// The engine's view of the remote device's registers, through the producer's port.
class GenTlPort : public genicam::Port {
public:
    explicit GenTlPort(DirectCamera& camera) : camera_(camera) {}
    void Read(std::uint64_t address, void* data, std::size_t length) override {
        camera_.ReadRemote(address, data, length);
    }
    void Write(std::uint64_t address, const void* data, std::size_t length) override {
        camera_.WriteRemote(address, data, length);
    }

private:
    // Not owned. The node map holds this port and the camera holds the node map, so the camera has
    // to outlive both; Release drops its map before closing the device.
    DirectCamera& camera_;
};

// Asks twice: a null buffer yields the needed size, then the text is filled in. That size includes
// the terminator, so "eth0" reports 5, and returning through c_str() drops the extra character,
// which would otherwise defeat EndsWith.
std::string IdText(const std::function<GC_ERROR(char*, size_t*)>& call, const DirectCamera& camera, const char* name) {
    size_t size = 0;
    camera.Check(call(nullptr, &size), name);
    std::string text(size, '\0');
    camera.Check(call(text.data(), &size), name);
    return std::string(text.c_str());
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the ending. An empty ending matches any text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

DirectCamera::DirectCamera(const std::string& producerPath, const std::string& interfaceSuffix,
                           const std::string& serial) {
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a measurement, and
    // RTLD_LOCAL keeps the producer's symbols from being used by libraries loaded later.
    library_ = ::dlopen(producerPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw std::runtime_error("cannot load " + producerPath + ": " + ::dlerror());
    }
    auto resolve = [this](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library_, name));
        if (slot == nullptr) {
            throw std::runtime_error(std::string("the producer lacks ") + name);
        }
    };
// One name serves as both the table field and the exported symbol, so a field of GenTlTable must
// be spelled exactly like the producer's function.
#define TORV_BENCH_RESOLVE(name) resolve(api_.name, #name)
    TORV_BENCH_RESOLVE(GCInitLib);
    TORV_BENCH_RESOLVE(GCCloseLib);
    TORV_BENCH_RESOLVE(GCGetLastError);
    TORV_BENCH_RESOLVE(GCReadPort);
    TORV_BENCH_RESOLVE(GCWritePort);
    TORV_BENCH_RESOLVE(GCGetPortURL);
    TORV_BENCH_RESOLVE(GCRegisterEvent);
    TORV_BENCH_RESOLVE(GCUnregisterEvent);
    TORV_BENCH_RESOLVE(EventGetData);
    TORV_BENCH_RESOLVE(TLOpen);
    TORV_BENCH_RESOLVE(TLClose);
    TORV_BENCH_RESOLVE(TLUpdateInterfaceList);
    TORV_BENCH_RESOLVE(TLGetNumInterfaces);
    TORV_BENCH_RESOLVE(TLGetInterfaceID);
    TORV_BENCH_RESOLVE(TLOpenInterface);
    TORV_BENCH_RESOLVE(IFClose);
    TORV_BENCH_RESOLVE(IFUpdateDeviceList);
    TORV_BENCH_RESOLVE(IFGetNumDevices);
    TORV_BENCH_RESOLVE(IFGetDeviceID);
    TORV_BENCH_RESOLVE(IFOpenDevice);
    TORV_BENCH_RESOLVE(DevGetPort);
    TORV_BENCH_RESOLVE(DevGetDataStreamID);
    TORV_BENCH_RESOLVE(DevOpenDataStream);
    TORV_BENCH_RESOLVE(DevClose);
    TORV_BENCH_RESOLVE(DSAllocAndAnnounceBuffer);
    TORV_BENCH_RESOLVE(DSQueueBuffer);
    TORV_BENCH_RESOLVE(DSFlushQueue);
    TORV_BENCH_RESOLVE(DSStartAcquisition);
    TORV_BENCH_RESOLVE(DSStopAcquisition);
    TORV_BENCH_RESOLVE(DSGetInfo);
    TORV_BENCH_RESOLVE(DSRevokeBuffer);
    TORV_BENCH_RESOLVE(DSClose);
#undef TORV_BENCH_RESOLVE

    try {
        Check(api_.GCInitLib(), "GCInitLib");
        Check(api_.TLOpen(&system_), "TLOpen");
        // The count and the IDs come from the list made by the last update, so the update has to
        // run first. The 100 is a time-out in milliseconds.
        Check(api_.TLUpdateInterfaceList(system_, nullptr, 100), "TLUpdateInterfaceList");
        uint32_t interfaces = 0;
        Check(api_.TLGetNumInterfaces(system_, &interfaces), "TLGetNumInterfaces");
        // The second condition ends the search at the first match, so a suffix shared by several
        // interfaces selects the one with the lowest index.
        for (uint32_t index = 0; index < interfaces && interface_ == nullptr; ++index) {
            const std::string id = IdText(
                [&](char* text, size_t* size) { return api_.TLGetInterfaceID(system_, index, text, size); }, *this,
                "TLGetInterfaceID");
            if (EndsWith(id, interfaceSuffix)) {
                Check(api_.TLOpenInterface(system_, id.c_str(), &interface_), "TLOpenInterface");
            }
        }
        if (interface_ == nullptr) {
            throw std::runtime_error("no interface ending in " + interfaceSuffix);
        }
        Check(api_.IFUpdateDeviceList(interface_, nullptr, 300), "IFUpdateDeviceList");
        uint32_t devices = 0;
        Check(api_.IFGetNumDevices(interface_, &devices), "IFGetNumDevices");
        for (uint32_t index = 0; index < devices && device_ == nullptr; ++index) {
            const std::string id = IdText(
                [&](char* text, size_t* size) { return api_.IFGetDeviceID(interface_, index, text, size); }, *this,
                "IFGetDeviceID");
            if (EndsWith(id, serial)) {
                Check(api_.IFOpenDevice(interface_, id.c_str(), DEVICE_ACCESS_CONTROL, &device_), "IFOpenDevice");
            }
        }
        if (device_ == nullptr) {
            throw std::runtime_error("no device " + serial + " on " + interfaceSuffix);
        }
        Check(api_.DevGetPort(device_, &remotePort_), "DevGetPort");

        // The description's place in the device's memory: "Local:<name>;<hex address>;<hex length>".
        const std::string url = IdText(
            [&](char* text, size_t* size) { return api_.GCGetPortURL(remotePort_, text, size); }, *this, "GCGetPortURL");
        // For "Local:cam.zip;10000;2A0" the separators are at 13 and 19, giving address 0x10000
        // and length 0x2A0, or 672 bytes. Without any semicolon, first + 1 wraps to 0 and the
        // second search fails as well, which the check below catches.
        const size_t first = url.find(';');
        const size_t second = url.find(';', first + 1);
        if (url.compare(0, 6, "Local:") != 0 || first == std::string::npos || second == std::string::npos) {
            throw std::runtime_error("the description URL is not a local one: " + url);
        }
        const std::uint64_t address = std::stoull(url.substr(first + 1, second - first - 1), nullptr, 16);
        // Conversion stops at the first character that is not a hex digit, so a suffix such as
        // "?SchemaVersion=1.0.0" after the length does no harm.
        const size_t length = std::stoull(url.substr(second + 1), nullptr, 16);
        description_.resize(length);
        ReadRemote(address, description_.data(), length);
        remote_ = genicam::NodeMap::FromDescription(description_.data(), description_.size());
        remote_->ConnectPort(std::make_shared<GenTlPort>(*this));

        const std::string streamId = IdText(
            [&](char* text, size_t* size) { return api_.DevGetDataStreamID(device_, 0, text, size); }, *this,
            "DevGetDataStreamID");
        Check(api_.DevOpenDataStream(device_, streamId.c_str(), &stream_), "DevOpenDataStream");
    } catch (...) {
        // A constructor that throws never gets its destructor run, so what has been opened so far
        // must be closed here before the exception goes on.
        Release();
        throw;
    }
}

DirectCamera::~DirectCamera() { Release(); }

void DirectCamera::Release() noexcept {
    if (library_ == nullptr) {
        return;
    }
    // Best effort: every step is tried whatever the one before it said.
    if (streaming_) {
        // StopStreaming can throw, and an exception leaving this noexcept method would end the
        // program.
        try {
            StopStreaming();
        } catch (...) {
        }
    }
    // Children close before their parents, and the library is unloaded last because the function
    // table points into it. Clearing library_ afterwards turns a second call into a no-op.
    remote_.reset();
    if (stream_ != nullptr) api_.DSClose(stream_);
    if (device_ != nullptr) api_.DevClose(device_);
    if (interface_ != nullptr) api_.IFClose(interface_);
    if (system_ != nullptr) api_.TLClose(system_);
    if (api_.GCCloseLib != nullptr) api_.GCCloseLib();
    ::dlclose(library_);
    library_ = nullptr;
}

void DirectCamera::ReadRemote(std::uint64_t address, void* data, size_t length) {
    // The size goes in as the buffer's capacity and comes back as the bytes transferred, so a
    // successful call can still have moved fewer than requested.
    size_t size = length;
    Check(api_.GCReadPort(remotePort_, address, data, &size), "GCReadPort");
    if (size != length) {
        throw std::runtime_error("GCReadPort: short read");
    }
}

void DirectCamera::WriteRemote(std::uint64_t address, const void* data, size_t length) {
    size_t size = length;
    Check(api_.GCWritePort(remotePort_, address, data, &size), "GCWritePort");
    if (size != length) {
        throw std::runtime_error("GCWritePort: short write");
    }
}

void DirectCamera::StartStreaming(size_t count) {
    // The payload size is read once, here, so width, height and similar settings must be written
    // before streaming starts.
    const auto payload = static_cast<size_t>(remote_->FindNode("PayloadSize")->GetIntValue());
    for (size_t i = 0; i < count; ++i) {
        BUFFER_HANDLE buffer = nullptr;
        Check(api_.DSAllocAndAnnounceBuffer(stream_, payload, nullptr, &buffer), "DSAllocAndAnnounceBuffer");
        buffers_.push_back(buffer);
        Check(api_.DSQueueBuffer(stream_, buffer), "DSQueueBuffer");
    }
    // The event is registered before anything runs so that the first frames are announced, and the
    // host side starts before the camera is told to send.
    Check(api_.GCRegisterEvent(stream_, EVENT_NEW_BUFFER, &newBuffer_), "GCRegisterEvent");
    Check(api_.DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition");
    // Set before the camera command, so that if the command throws, Release still stops the stream
    // and revokes the buffers.
    streaming_ = true;
    remote_->FindNode("AcquisitionStart")->Execute();
}

void DirectCamera::StopStreaming() {
    // Cleared first, so that a failure further down does not make Release run the whole sequence
    // again.
    streaming_ = false;
    remote_->FindNode("AcquisitionStop")->Execute();
    Check(api_.DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), "DSStopAcquisition");
    // A buffer cannot be revoked while it is still in a queue, so the queues are emptied before
    // the loop below.
    Check(api_.DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), "DSFlushQueue");
    Check(api_.GCUnregisterEvent(stream_, EVENT_NEW_BUFFER), "GCUnregisterEvent");
    newBuffer_ = nullptr;
    for (BUFFER_HANDLE buffer : buffers_) {
        Check(api_.DSRevokeBuffer(stream_, buffer, nullptr, nullptr), "DSRevokeBuffer");
    }
    buffers_.clear();
}

std::uint64_t DirectCamera::Delivered() const {
    std::uint64_t delivered = 0;
    INFO_DATATYPE type = 0;
    size_t size = sizeof delivered;
    Check(api_.DSGetInfo(stream_, STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size), "DSGetInfo");
    return delivered;
}

// Builds a message such as "TLOpen failed with -1005: ..." from the result and the producer's own
// text. That text is optional: if it cannot be fetched, the function name and number are thrown
// alone.
void DirectCamera::Check(GC_ERROR result, const char* function) const {
    if (result == GC_ERR_SUCCESS) {
        return;
    }
    std::string text = std::string(function) + " failed with " + std::to_string(result);
    size_t size = 0;
    GC_ERROR code = 0;
    if (api_.GCGetLastError != nullptr && api_.GCGetLastError(&code, nullptr, &size) == GC_ERR_SUCCESS && size > 0) {
        std::string detail(size, '\0');
        if (api_.GCGetLastError(&code, detail.data(), &size) == GC_ERR_SUCCESS) {
            text += ": " + std::string(detail.c_str());
        }
    }
    throw std::runtime_error(text);
}

}  // namespace torv_bench
