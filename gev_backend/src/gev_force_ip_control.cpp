#include "libzev/backend/gev_force_ip_control.h"

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "device_selector.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/nodes.h"
#include "utilx/exception_module.h"

namespace libzev::backend {

namespace {

using torv::core::nodes::CommandNode;
using torv::core::nodes::IntegerNode;
using torv::core::nodes::NodeCacheUsePolicy;

constexpr const char* kForceAddress = "GevDeviceForceIPAddress";
constexpr const char* kForceMask = "GevDeviceForceSubnetMask";
constexpr const char* kForceGateway = "GevDeviceForceGateway";

ip_address ReadAddress(const torv::core::NodeMap& map, const char* name) {
    return {static_cast<uint32_t>(map.FindNode<IntegerNode>(name)->Value(NodeCacheUsePolicy::UseCache))};
}

void WriteAddress(const torv::core::NodeMap& map, const char* name, const ip_address& address) {
    map.FindNode<IntegerNode>(name)->SetValue(static_cast<int64_t>(address.value));
}

bool IsListed(const torv::core::DeviceDescriptor& descriptor) {
    const std::string id = descriptor.ID();
    for (const auto& listed : descriptor.ParentInterface()->Devices()) {
        if (listed->ID() == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

GEVForceIPControl::GEVForceIPControl(const io::IOutput& output,
                                     const std::shared_ptr<torv::core::DeviceDescriptor>& device)
    : BaseBackend(output), device_(device), description_(GEVDeviceDescriptor::CreateDescriptor(device)) {}

GEVForceIPs GEVForceIPControl::ReadPredefinedAddresses() {
    const auto map = detail::InterfaceNodeMap(*device_->ParentInterface());
    const auto lock = map->Lock();
    detail::SelectDeviceEntry(*map, [this] { return device_->ID(); });
    GEVForceIPs addresses;
    addresses.ip = ReadAddress(*map, kForceAddress);
    addresses.subnetMask = ReadAddress(*map, kForceMask);
    addresses.gateway = ReadAddress(*map, kForceGateway);
    return addresses;
}

void GEVForceIPControl::ForceAddresses(const GEVForceIPs& addresses) {
    static const char* const kLocation =
        "void libzev::backend::GEVForceIPControl::ForceAddresses(const libzev::backend::GEVForceIPs &)";
    using BackendModule = utilx::ExceptionModule<cfg_libzev::Modules::Backend>;
    // Checked before the first write: the force features keep what was written, whether the
    // camera takes it or not.
    if (const auto fault = CheckAddressing(addresses.ip, addresses.subnetMask, addresses.gateway)) {
        std::string text = fault->text;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        throw BackendModule::MakeException(utilx::StatusCode::InvalidParameter, kLocation, text);
    }
    const auto map = detail::InterfaceNodeMap(*device_->ParentInterface());
    // The command goes to whichever entry is selected when it runs: the lock keeps every other
    // user of the selector out from the walk to the command.
    const auto lock = map->Lock();
    detail::SelectDeviceEntry(*map, [this] { return device_->ID(); });
    WriteAddress(*map, kForceAddress, addresses.ip);
    WriteAddress(*map, kForceMask, addresses.subnetMask);
    WriteAddress(*map, kForceGateway, addresses.gateway);
    try {
        map->FindNode<CommandNode>("GevDeviceForceIP")->Execute();
    } catch (const torv::core::InternalErrorException&) {
        throw BackendModule::MakeException(utilx::StatusCode::NotAvailable, kLocation,
                                           "command GevDeviceForceIP failed!");
    }
}

bool GEVForceIPControl::PollForcedAddresses(const GEVForceIPs& addresses, unsigned int timeoutMs) {
    output_.ExtraInfoOut() << "Wait for device ip change" << std::endl;
    unsigned int slept = 0;
    while (!CheckAddressesAreSet(addresses)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollIntervalMs_));
        slept += pollIntervalMs_;
        if (slept > timeoutMs) {
            output_.ExtraInfoOut() << "Device not found with forced addresses" << std::endl;
            return false;
        }
    }
    output_.ExtraInfoOut() << "Found device with forced addresses" << std::endl;
    return true;
}

bool GEVForceIPControl::CheckAddressesAreSet(const GEVForceIPs& addresses) {
    output_.DebugOut() << "> Update interface device list" << std::endl;
    output_.DebugOut() << "< Update interface device list" << std::endl;
    auto& manager = torv::DeviceManager::Instance();
    manager.Update(torv::DeviceManager::UpdatePolicy::DontScanEnvironment, {});
    for (const auto& descriptor : manager.Devices()) {
        try {
            // Only GigE Vision interfaces list addresses; other transports are not candidates.
            if (descriptor->ParentInterface()->TLType() != "GEV") {
                continue;
            }
            const GEVDeviceDescriptor seen = GEVDeviceDescriptor::CreateDescriptor(descriptor);
            if (seen.mac == description_.mac && seen.ip == addresses.ip && seen.subnetMask == addresses.subnetMask &&
                seen.gateway == addresses.gateway) {
                return true;
            }
        } catch (const torv::core::BadAccessException&) {
            // In use by another host: it cannot be described now, so it is not the one.
        } catch (const DeviceNotListedError&) {
            // Its interface stopped listing it since the device list was taken.
        } catch (const torv::core::Exception&) {
            // The same, found out by the producer while describing it; any other failure ends
            // the search.
            if (IsListed(*descriptor)) {
                throw;
            }
        }
    }
    return false;
}

}  // namespace libzev::backend
