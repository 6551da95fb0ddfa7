#include "system.h"

#include <vector>

#include "c_call.h"
#include "interface_descriptor.h"

namespace torv_impl {

System::System(std::shared_ptr<TransportLayer> transportLayer, std::string key)
    : EventSupportingModule(nullptr), transportLayer_(std::move(transportLayer)), key_(std::move(key)) {}

std::string System::InfoText(TL_INFO_CMD command) const {
    const Producer& producer = transportLayer_->Owner();
    return producer.QueryString(
        [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
            return transportLayer_->Info(command, type, buffer, size);
        },
        "TLGetInfo");
}

unsigned System::VersionPart(TL_INFO_CMD command) const {
    const Producer& producer = transportLayer_->Owner();
    try {
        return static_cast<unsigned>(producer.QueryNumber(
            [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                return transportLayer_->Info(command, type, buffer, size);
            },
            "TLGetInfo"));
    } catch (const Error& e) {
        throw Error(TORV_RETURN_CODE_ERROR, std::string("the producer cannot tell its GenTL version: ") + e.what());
    }
}

void System::UpdateInterfaces(std::uint64_t timeout) {
    std::lock_guard<std::mutex> update(updateMutex_);
    Producer& producer = transportLayer_->Owner();
    const GenTlFunctions& api = producer.Api();
    bool8_t changed = 0;
    producer.Check(api.TLUpdateInterfaceList(transportLayer_->Get(), &changed, timeout), "TLUpdateInterfaceList");
    uint32_t count = 0;
    producer.Check(api.TLGetNumInterfaces(transportLayer_->Get(), &count), "TLGetNumInterfaces");
    std::set<std::string> present;
    for (uint32_t index = 0; index < count; ++index) {
        size_t size = 0;
        producer.Check(api.TLGetInterfaceID(transportLayer_->Get(), index, nullptr, &size), "TLGetInterfaceID");
        std::string id(size, '\0');
        producer.Check(api.TLGetInterfaceID(transportLayer_->Get(), index, id.data(), &size), "TLGetInterfaceID");
        id.resize(strnlen(id.c_str(), id.size()));
        present.insert(id);
    }

    std::vector<std::shared_ptr<InterfaceDescriptor>> found;
    std::vector<std::string> lost;
    for (const std::string& id : reported_) {
        if (present.count(id) == 0) {
            lost.push_back(id);
            descriptors_[id]->MarkLost(true);
        }
    }
    for (const std::string& id : lost) {
        reported_.erase(id);
    }
    for (const std::string& id : present) {
        if (reported_.count(id) != 0) {
            continue;
        }
        std::shared_ptr<InterfaceDescriptor>& descriptor = descriptors_[id];
        if (!descriptor) {
            descriptor = std::make_shared<InterfaceDescriptor>(this, transportLayer_, id, key_ + KeyPart("IF", id));
            HandleRegistry::Instance().Add(descriptor);
        }
        descriptor->MarkLost(false);
        reported_.insert(id);
        found.push_back(descriptor);
    }

    // Reports go out before the update returns, without any lock but the update's own, so
    // callbacks may open what they are told about.
    for (const std::string& id : lost) {
        lost_.Invoke(id.c_str(), id.size() + 1);
    }
    for (const std::shared_ptr<InterfaceDescriptor>& descriptor : found) {
        found_.Invoke(HandleOf<TORV_INTERFACE_DESCRIPTOR>(descriptor.get()));
    }
}

std::shared_ptr<Port> System::MakePort() {
    return std::make_shared<Port>(this, transportLayer_->Owner(), transportLayer_->Get(), transportLayer_);
}

std::optional<BuiltInDescription> System::BuiltIn() {
    const std::shared_ptr<TransportLayer> layer = transportLayer_;
    auto text = [layer](TL_INFO_CMD command) {
        return [layer, command] {
            const Producer& producer = layer->Owner();
            return producer.QueryString(
                [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                    return layer->Info(command, type, buffer, size);
                },
                "TLGetInfo");
        };
    };
    auto number = [layer](TL_INFO_CMD command) {
        return [layer, command] {
            const Producer& producer = layer->Owner();
            return static_cast<std::int64_t>(producer.QueryNumber(
                [&](INFO_DATATYPE* type, void* buffer, size_t* size) {
                    return layer->Info(command, type, buffer, size);
                },
                "TLGetInfo"));
        };
    };
    BuiltInDescription description;
    description.modelName = "System";
    description.features = {
        {"TLID", text(TL_INFO_ID), nullptr, {}},
        {"TLVendorName", text(TL_INFO_VENDOR), nullptr, {}},
        {"TLModelName", text(TL_INFO_MODEL), nullptr, {}},
        {"TLVersion", text(TL_INFO_VERSION), nullptr, {}},
        {"TLDisplayName", text(TL_INFO_DISPLAYNAME), nullptr, {}},
        {"TLPath", text(TL_INFO_PATHNAME), nullptr, {}},
        {"TLType", text(TL_INFO_TLTYPE), nullptr,
         {"GEV", "U3V", "CL", "IIDC", "UVC", "CXP", "CLHS", "Ethernet", "PCI", "Mixed", "Custom"}},
        {"GenTLVersionMajor", nullptr, number(TL_INFO_GENTL_VER_MAJOR), {}},
        {"GenTLVersionMinor", nullptr, number(TL_INFO_GENTL_VER_MINOR), {}},
    };
    return description;
}

}  // namespace torv_impl
