#include "interface.h"

#include <vector>

#include "c_call.h"
#include "device_descriptor.h"

namespace torv_impl {

Interface::Interface(const HandleObject* deviceOwner, std::shared_ptr<InterfaceHandle> handle, std::string id,
                     std::string key, std::shared_ptr<InterfaceState> state)
    : EventSupportingModule(nullptr),
      deviceOwner_(deviceOwner),
      handle_(std::move(handle)),
      id_(std::move(id)),
      key_(std::move(key)),
      state_(std::move(state)) {}

std::string Interface::InfoText(INTERFACE_INFO_CMD command) const {
    const Producer& producer = handle_->Owner();
    return producer.QueryString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return handle_->Info(command, type, buffer, size);
        },
        "IFGetInfo");
}

void Interface::UpdateDevices(std::uint64_t timeout) {
    std::lock_guard<std::mutex> update(updateMutex_);
    if (state_->lost) {
        throw Error(TORV_RETURN_CODE_NOT_AVAILABLE, "the interface '" + id_ + "' is lost");
    }
    Producer& producer = handle_->Owner();
    const GenTlFunctions& api = producer.Api();
    bool8_t changed = 0;
    producer.Check(api.IFUpdateDeviceList(handle_->Get(), &changed, timeout), "IFUpdateDeviceList");
    uint32_t count = 0;
    producer.Check(api.IFGetNumDevices(handle_->Get(), &count), "IFGetNumDevices");
    std::set<std::string> present;
    for (uint32_t index = 0; index < count; ++index) {
        size_t size = 0;
        producer.Check(api.IFGetDeviceID(handle_->Get(), index, nullptr, &size), "IFGetDeviceID");
        std::string id(size, '\0');
        producer.Check(api.IFGetDeviceID(handle_->Get(), index, id.data(), &size), "IFGetDeviceID");
        id.resize(strnlen(id.c_str(), id.size()));
        present.insert(id);
    }

    std::vector<std::shared_ptr<DeviceDescriptor>> found;
    std::vector<std::shared_ptr<DeviceDescriptor>> stillThere;
    std::vector<std::string> lost;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const std::string& id : reported_) {
            if (present.count(id) == 0) {
                lost.push_back(id);
                state_->devices[id]->MarkLost(true);
            }
        }
        for (const std::string& id : lost) {
            reported_.erase(id);
        }
        for (const std::string& id : present) {
            std::shared_ptr<DeviceDescriptor>& descriptor = state_->devices[id];
            if (!descriptor) {
                descriptor = std::make_shared<DeviceDescriptor>(deviceOwner_, handle_, id, key_ + KeyPart("DEV", id));
                HandleRegistry::Instance().Add(descriptor);
            }
            descriptor->MarkLost(false);
            if (reported_.insert(id).second) {
                found.push_back(descriptor);
            } else {
                stillThere.push_back(descriptor);
            }
        }
    }

    for (const std::string& id : lost) {
        lost_.Invoke(id.c_str(), id.size() + 1);
    }
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : found) {
        // Registered again in case its system was given back while this interface stays open.
        HandleRegistry::Instance().Add(descriptor);
        descriptor->RememberInformation();
        found_.Invoke(HandleOf<TORV_DEVICE_DESCRIPTOR>(descriptor.get()));
    }
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : stillThere) {
        descriptor->ReportChangedInformation();
    }
}

std::shared_ptr<Port> Interface::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), handle_->Get(), handle_);
}

std::optional<BuiltInDescription> Interface::BuiltIn() {
    const std::shared_ptr<InterfaceHandle> handle = handle_;
    auto text = [handle](INTERFACE_INFO_CMD command) {
        return [handle, command] {
            const Producer& producer = handle->Owner();
            return producer.QueryString(
                [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                    return handle->Info(command, type, buffer, size);
                },
                "IFGetInfo");
        };
    };
    BuiltInDescription description;
    description.modelName = "Interface";
    description.features = {
        {"InterfaceID", text(INTERFACE_INFO_ID), nullptr, {}},
        {"InterfaceDisplayName", text(INTERFACE_INFO_DISPLAYNAME), nullptr, {}},
        {"InterfaceTLType", text(INTERFACE_INFO_TLTYPE), nullptr, {}},
    };
    return description;
}

}  // namespace torv_impl
