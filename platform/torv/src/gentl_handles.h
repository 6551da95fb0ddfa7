#pragma once
// Owners of the producer's module handles. Each closes its handle when the last object
// using it goes, and keeps its parent open until then, so modules may be given back in any
// order (an interface before the devices opened through it, a producer before its systems).
// A close is waited for at most kLongestCloseWait: one the producer does not return from
// runs on, still holding the parent, so the parent is closed only after it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "producer.h"

namespace torv_impl {

class InterfaceHandle;

class TransportLayer : public std::enable_shared_from_this<TransportLayer> {
public:
    TransportLayer(std::shared_ptr<Producer> producer, TL_HANDLE handle)
        : producer_(std::move(producer)), handle_(handle) {}
    ~TransportLayer();

    Producer& Owner() const { return *producer_; }
    const std::shared_ptr<Producer>& SharedProducer() const { return producer_; }
    TL_HANDLE Get() const { return handle_; }
    // The system's facts: TLGetInfo, or GCGetInfo where the producer lacks or does not know one.
    GC_ERROR Info(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const;

    // The interface of that ID, opened once while anyone uses it; it keeps this layer open.
    std::shared_ptr<InterfaceHandle> OpenInterface(const std::string& id);

private:
    std::shared_ptr<Producer> producer_;
    TL_HANDLE handle_;
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<InterfaceHandle>> interfaces_;
};

class InterfaceHandle : public std::enable_shared_from_this<InterfaceHandle> {
public:
    InterfaceHandle(std::shared_ptr<TransportLayer> parent, IF_HANDLE handle, std::string id)
        : parent_(std::move(parent)), handle_(handle), id_(std::move(id)) {}
    // Tries once more to close the devices whose close failed, then closes the interface.
    ~InterfaceHandle();

    Producer& Owner() const { return parent_->Owner(); }
    IF_HANDLE Get() const { return handle_; }
    // The interface's facts: IFGetInfo, or the system's TLGetInterfaceInfo where the producer
    // lacks or does not know one.
    GC_ERROR Info(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const;

    // A device of this interface whose DevClose failed: the producer may still count it as
    // open, so its handle is closed again before the device is next opened.
    void KeepUnclosed(const std::string& deviceId, DEV_HANDLE handle);
    // Closes the kept handles of that device again, waiting for the producer at most
    // kLongestCloseWait; the reason of a close that failed again (the handle stays kept) or has
    // not returned, empty when none is left. Only a retry that reports says so on standard
    // error: a quiet one runs at every status query.
    std::string CloseUnclosed(const std::string& deviceId, bool report = true);

    // A close of that device runs from BeginClose to EndClose, maybe past the wait of whoever
    // closed it; the producer counts the device as open until it ends.
    void BeginClose(const std::string& deviceId);
    void EndClose(const std::string& deviceId);
    // Waits at most limit for the closes of that device to end; false when one still runs.
    bool WaitForCloses(const std::string& deviceId, std::chrono::milliseconds limit);

private:
    std::shared_ptr<TransportLayer> parent_;
    IF_HANDLE handle_;
    std::string id_;
    std::mutex unclosedMutex_;
    std::condition_variable closeEnded_;
    std::multimap<std::string, DEV_HANDLE> unclosed_;
    std::multiset<std::string> closing_;
};

class DeviceHandle {
public:
    DeviceHandle(std::shared_ptr<InterfaceHandle> parent, DEV_HANDLE handle, std::string id)
        : parent_(std::move(parent)), handle_(handle), id_(std::move(id)) {}
    // Closes the device; a failed close is reported with the producer's reason and kept by
    // the interface to be closed again. A refusal that comes after the close has stopped
    // waiting is only reported on standard error: kept for the program to collect, the next
    // close of the same device would take it as its own.
    ~DeviceHandle();

    Producer& Owner() const { return parent_->Owner(); }
    DEV_HANDLE Get() const { return handle_; }
    // The device is being closed from now on, although a thread left running inside the
    // producer still holds this handle: an open of the device waits for the close, which comes
    // once that thread lets go, and says the device is still being closed.
    void CloseBegun();
    // The device's facts: DevGetInfo, or the interface's IFGetDeviceInfo where the producer
    // lacks or does not know one.
    GC_ERROR Info(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const;

private:
    std::shared_ptr<InterfaceHandle> parent_;
    DEV_HANDLE handle_;
    std::string id_;
    std::atomic<bool> closeBegun_{false};
};

class StreamHandle {
public:
    StreamHandle(std::shared_ptr<DeviceHandle> parent, DS_HANDLE handle)
        : parent_(std::move(parent)), handle_(handle) {}
    ~StreamHandle();

    Producer& Owner() const { return parent_->Owner(); }
    DS_HANDLE Get() const { return handle_; }

private:
    std::shared_ptr<DeviceHandle> parent_;
    DS_HANDLE handle_;
};

}  // namespace torv_impl
