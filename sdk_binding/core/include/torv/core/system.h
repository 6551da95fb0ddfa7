#pragma once
// One opened transport-layer system of a producer library, with the interfaces it has reported.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "torv/core/event_supporting_module.h"
#include "torv/core/timeout.h"
#include "torv/torv_types.h"

namespace torv::core {

class InterfaceDescriptor;
class ProducerLibrary;

namespace detail {
template <typename Owner>
class ModuleDiscovery;
template <typename Owner>
struct DiscoveryCalls;
}  // namespace detail

class System : public EventSupportingModule, public std::enable_shared_from_this<System> {
public:
    using InterfaceFoundCallback = std::function<void(const std::shared_ptr<InterfaceDescriptor>&)>;
    using InterfaceLostCallback = std::function<void(const std::string&)>;
    using InterfaceFoundCallbackHandle = TORV_INTERFACE_FOUND_CALLBACK*;
    using InterfaceLostCallbackHandle = TORV_MODULE_LOST_CALLBACK*;

    // What one found registration keeps: the system, weakly, and the user's callback.
    struct InterfaceFoundCallbackContainer {
        std::weak_ptr<System> system;
        InterfaceFoundCallback callback;
    };

    // Unregisters every callback at the SDK, then closes the system object.
    ~System() override;

    // The callback receives the cached descriptor of each interface the SDK reports found.
    InterfaceFoundCallbackHandle RegisterInterfaceFoundCallback(const InterfaceFoundCallback& callback);
    // The callback receives the ID of each interface the SDK reports lost.
    InterfaceLostCallbackHandle RegisterInterfaceLostCallback(const InterfaceLostCallback& callback);
    void UnregisterInterfaceFoundCallback(InterfaceFoundCallbackHandle handle);
    void UnregisterInterfaceLostCallback(InterfaceLostCallbackHandle handle);

    // Has the SDK update the interface list, waiting at most timeout; the found and lost reports
    // arrive before it returns. An exception raised while a report was handled leaves here after
    // the SDK's call has returned.
    void UpdateInterfaces(Timeout timeout);

    // The interfaces known now, in the order in which they were first found.
    std::vector<std::shared_ptr<InterfaceDescriptor>> Interfaces() const;

    std::string Key() const;

    // Facts the producer reports, asked on every call.
    std::string DisplayName() const;
    std::string ID() const;
    std::string VendorName() const;
    std::string ModelName() const;
    std::string Version() const;
    std::string TLType() const;
    std::string CTIFullPath() const;
    unsigned int GenTLVersionMajor() const;
    unsigned int GenTLVersionMinor() const;

    TORV_MODULE* ModuleHandle() const override;
    TORV_EVENT_SUPPORTING_MODULE* EventSupportingModuleHandle() const override;

protected:
    System(TORV_SYSTEM* handle, const std::weak_ptr<ProducerLibrary>& parent);

private:
    friend struct detail::DiscoveryCalls<System>;

    TORV_SYSTEM* handle_;
    std::weak_ptr<ProducerLibrary> parent_;
    // The found and lost reports and the interfaces they have cached.
    std::unique_ptr<detail::ModuleDiscovery<System>> discovery_;
    std::string key_;
};

}  // namespace torv::core
