#pragma once
// One opened transport-layer system of a producer library, with the interfaces it has reported.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "torv/core/callback_manager.h"
#include "torv/core/event_supporting_module.h"
#include "torv/core/init_once.h"
#include "torv/core/timeout.h"
#include "torv/torv_types.h"

namespace torv::core {

class InterfaceDescriptor;
class ProducerLibrary;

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
    using FoundRegistry = TCallbackManager<InterfaceFoundCallbackHandle, InterfaceFoundCallbackContainer>;
    using LostRegistry = TCallbackManager<InterfaceLostCallbackHandle, InterfaceLostCallback>;

    static void InterfaceFoundCallbackCWrapper(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context);
    static void InterfaceLostCallbackCWrapper(const char* id, size_t idSize, void* context);

    std::shared_ptr<InterfaceDescriptor> GetOrAddFoundInterface(TORV_INTERFACE_DESCRIPTOR* descriptor);
    void RemoveLostInterface(const std::string& id);
    void InitializeUpdateMechanismIfNecessary();
    // Keeps the first exception raised while a report was handled, for UpdateInterfaces.
    void KeepReportFailure(std::exception_ptr failure);

    TORV_SYSTEM* handle_;
    std::weak_ptr<ProducerLibrary> parent_;
    std::unique_ptr<FoundRegistry> foundRegistry_;
    std::unique_ptr<LostRegistry> lostRegistry_;
    std::vector<std::shared_ptr<InterfaceDescriptor>> interfaces_;
    std::unordered_map<std::string, std::shared_ptr<InterfaceDescriptor>> descriptorsByKey_;
    std::unordered_map<std::string, std::string> keysById_;
    mutable std::mutex descriptorMutex_;
    RetryingOnce updateMechanism_;
    std::mutex reportFailureMutex_;
    std::exception_ptr reportFailure_;
    std::string key_;
};

}  // namespace torv::core
