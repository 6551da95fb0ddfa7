/*
 * Wraps an open device whose handle it owns and closes on destruction. The key is read once, while
 * the other texts and the access status are asked from the SDK on each call. The stream
 * descriptors and the remote device are built by Initialize, which their getters request through
 * InitializeIfNecessary, and they point back to the device weakly.
 */
#include "torv/core/device.h"

#include "class_creator.h"
#include "torv/core/close_failures.h"
#include "sdk_calls.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/interface.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/remote_device.h"
#include "torv/torv_device.h"

namespace torv::core {

Device::Device(TORV_DEVICE* handle, const std::weak_ptr<Interface>& parent)
    : handle_(handle), parent_(parent), key_(detail::ReadKeyOrClose(TORV_Device_GetKey, TORV_Device_Destruct, handle)) {}

Device::~Device() {
    // What a report of a refused close needs is read while the device is still open.
    std::string id;
    std::string serialNumber;
    // Asked once before the close, so without a handler neither text is read.
    // ReportDeviceCloseFailures looks the handler up again, so one removed in between is simply
    // not called.
    const bool report = detail::HasDeviceCloseFailureHandler();
    if (report) {
        try {
            // The ID comes first because the report cannot be looked up without it. If only the
            // serial number fails, the report still goes out with an empty one; if the ID fails,
            // there is none.
            id = ID();
            serialNumber = SerialNumber();
        } catch (...) {
        }
    }
    // Must come before the report, since a refusal of this close is recorded only once it has been
    // tried.
    TORV_Device_Destruct(handle_);
    if (report && !id.empty()) {
        detail::ReportDeviceCloseFailures(id, serialNumber);
    }
}

void Device::Initialize() const {
    Module::Initialize();

    TORV_DEVICE* const device = handle_;
    const size_t count = detail::ReadValue<size_t>(TORV_Device_GetNumDataStreams, device);
    // Filled locally and moved into the member after the loop, so a descriptor that cannot be read
    // leaves the member as it was.
    std::vector<std::shared_ptr<DataStreamDescriptor>> dataStreams;
    dataStreams.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        TORV_DATA_STREAM_DESCRIPTOR* const descriptor = QueryNumericFromCInterfaceFunction<TORV_DATA_STREAM_DESCRIPTOR*>(
            [device, index](TORV_DATA_STREAM_DESCRIPTOR** value) { return TORV_Device_GetDataStream(device, index, value); });
        // The method is const, so shared_from_this yields a pointer to a const device and the cast
        // is needed. The result is weak because the device owns its descriptors, and a strong
        // pointer back would form a cycle.
        std::weak_ptr<Device> self = std::const_pointer_cast<Device>(shared_from_this());
        dataStreams.push_back(Create<DataStreamDescriptor>(descriptor, self));
    }
    dataStreams_ = std::move(dataStreams);

    TORV_REMOTE_DEVICE* const remote = detail::ReadValue<TORV_REMOTE_DEVICE*>(TORV_Device_GetRemoteDevice, device);
    std::weak_ptr<Device> self = std::const_pointer_cast<Device>(shared_from_this());
    // The type is written in full because inside this class the plain name means the RemoteDevice
    // method.
    remoteDevice_ = Create<torv::core::RemoteDevice>(remote, self);
}

std::vector<std::shared_ptr<DataStreamDescriptor>> Device::DataStreams() const {
    InitializeIfNecessary();
    return dataStreams_;
}

std::shared_ptr<RemoteDevice> Device::RemoteDevice() const {
    InitializeIfNecessary();
    return remoteDevice_;
}

std::shared_ptr<Interface> Device::ParentInterface() const {
    return LockOrThrow(parent_);
}

std::string Device::Key() const {
    return key_;
}

std::string Device::ModelName() const {
    return detail::ReadText(TORV_Device_GetModelName, handle_);
}

std::string Device::SerialNumber() const {
    return detail::ReadText(TORV_Device_GetSerialNumber, handle_);
}

std::string Device::TLType() const {
    return detail::ReadText(TORV_Device_GetTLType, handle_);
}

std::string Device::ID() const {
    return detail::ReadText(TORV_Device_GetID, handle_);
}

std::string Device::DisplayName() const {
    return detail::ReadText(TORV_Device_GetDisplayName, handle_);
}

std::string Device::VendorName() const {
    return detail::ReadText(TORV_Device_GetVendorName, handle_);
}

std::string Device::UserDefinedName() const {
    return detail::ReadText(TORV_Device_GetUserDefinedName, handle_);
}

std::string Device::Version() const {
    return detail::ReadText(TORV_Device_GetVersion, handle_);
}

DeviceAccessStatus Device::AccessStatus() const {
    // The cast checks nothing, so a number without an enumerator reaches the caller unchanged;
    // ToString copes with such values.
    return static_cast<DeviceAccessStatus>(detail::ReadValue<int>(TORV_Device_GetAccessStatus, handle_));
}

TORV_MODULE* Device::ModuleHandle() const {
    return detail::ReadValue<TORV_MODULE*>(TORV_Device_ToModule, handle_);
}

TORV_EVENT_SUPPORTING_MODULE* Device::EventSupportingModuleHandle() const {
    return detail::ReadValue<TORV_EVENT_SUPPORTING_MODULE*>(TORV_Device_ToEventSupportingModule, handle_);
}

}  // namespace torv::core
