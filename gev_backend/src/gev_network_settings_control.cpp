#include "libzev/backend/gev_network_settings_control.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "torv/core/device.h"
#include "torv/core/port.h"
#include "torv/core/remote_device.h"
#include "utilx/exception_module.h"

namespace libzev::backend {

namespace {

using BackendModule = utilx::ExceptionModule<cfg_libzev::Modules::Backend>;

std::string DottedQuad(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFFu) + "." +
           std::to_string((value >> 8) & 0xFFu) + "." + std::to_string(value & 0xFFu);
}

const char* RegisterName(std::uint64_t address) {
    switch (address) {
    case GEVNetworkSettingsControl::PersistentIPAddress: return "persistent IP address";
    case GEVNetworkSettingsControl::PersistentSubnetMask: return "persistent subnet mask";
    case GEVNetworkSettingsControl::PersistentDefaultGateway: return "persistent default gateway";
    default: return "register";
    }
}

std::string RegisterTrace(const char* verb, std::uint64_t address, std::uint32_t value) {
    char line[64];
    std::snprintf(line, sizeof(line), "%s register addr=0x%04llx, value=0x%08x", verb,
                  static_cast<unsigned long long>(address), static_cast<unsigned>(value));
    return line;
}

}  // namespace

GEVNetworkSettingsControl::GEVNetworkSettingsControl(const io::IOutput& output,
                                                     const std::shared_ptr<torv::core::Device>& device)
    : BaseBackend(output), device_(device), port_(device->RemoteDevice()->Port()) {}

boost::endian::big_uint32_t GEVNetworkSettingsControl::ReadRegBE(GEVBootstrapRegAddr address) const {
    const std::vector<unsigned char> bytes = port_->Read(address, 4);
    boost::endian::big_uint32_t value;
    std::memcpy(value.data(), bytes.data(), std::min<size_t>(bytes.size(), 4));
    output_.ExtraInfoOut() << RegisterTrace("Read", address, value) << std::endl;
    return value;
}

void GEVNetworkSettingsControl::WriteRegBE(GEVBootstrapRegAddr address, boost::endian::big_uint32_t value) {
    const auto* first = reinterpret_cast<const unsigned char*>(value.data());
    port_->Write(address, std::vector<unsigned char>(first, first + 4));
    output_.ExtraInfoOut() << RegisterTrace("Wrote", address, value) << std::endl;
}

NetworkSettingsControlRegister GEVNetworkSettingsControl::ReadNetworkCapabilities() const {
    return NetworkSettingsControlRegister(ReadRegBE(NetworkInterfaceCapability));
}

NetworkSettingsControlRegister GEVNetworkSettingsControl::ReadNetworkConfiguration() const {
    return NetworkSettingsControlRegister(ReadRegBE(NetworkInterfaceConfiguration));
}

void GEVNetworkSettingsControl::WriteNetworkConfiguration(const NetworkSettingsControlRegister& configuration) {
    WriteRegBE(NetworkInterfaceConfiguration, configuration.Raw());
}

GEVPersistentNetworkSettings GEVNetworkSettingsControl::ReadNetworkSettings() const {
    const NetworkSettingsControlRegister capabilities = ReadNetworkCapabilities();
    const NetworkSettingsControlRegister configuration = ReadNetworkConfiguration();
    GEVPersistentNetworkSettings settings;
    settings.persistentIpCapable = capabilities.FlagPersistentIP();
    settings.dhcpCapable = capabilities.FlagDHCP();
    settings.persistentIpEnabled = configuration.FlagPersistentIP();
    settings.dhcpEnabled = configuration.FlagDHCP();
    if (settings.persistentIpCapable) {
        settings.ip = {ReadRegBE(PersistentIPAddress)};
        settings.subnetMask = {ReadRegBE(PersistentSubnetMask)};
        settings.gateway = {ReadRegBE(PersistentDefaultGateway)};
    }
    return settings;
}

void GEVNetworkSettingsControl::WriteNetworkSettings(const GEVPersistentNetworkSettings& settings) {
    static const char* const kLocation =
        "void libzev::backend::GEVNetworkSettingsControl::WriteNetworkSettings(const "
        "libzev::backend::GEVPersistentNetworkSettings &)";
    const NetworkSettingsControlRegister capabilities = ReadNetworkCapabilities();
    if (settings.persistentIpEnabled && !capabilities.FlagPersistentIP()) {
        throw BackendModule::MakeException(utilx::StatusCode::NotAvailable, kLocation, "Persistent ip not supported!");
    }
    if (settings.dhcpEnabled && !capabilities.FlagDHCP()) {
        throw BackendModule::MakeException(utilx::StatusCode::NotAvailable, kLocation, "DHCP ip not supported!");
    }
    NetworkSettingsControlRegister configuration = ReadNetworkConfiguration();
    configuration.SetFlagDHCP(settings.dhcpEnabled);
    configuration.SetFlagPersistentIP(settings.persistentIpEnabled);
    // Under DHCP the camera boots into no persistent address: the three stay as they are,
    // whatever they hold, so a camera whose stored ones are unusable can still go to DHCP.
    if (!capabilities.FlagPersistentIP() || (settings.dhcpEnabled && !settings.persistentIpEnabled)) {
        WriteNetworkConfiguration(configuration);
        return;
    }
    // A persistent address the camera would boot into must be whole: every value is checked
    // before the first write, so a camera never takes the address and then refuses the mask.
    if (settings.persistentIpEnabled) {
        if (const auto fault = CheckAddressing(settings.ip, settings.subnetMask, settings.gateway)) {
            throw BackendModule::MakeException(utilx::StatusCode::InvalidParameter, kLocation,
                                               "Persistent " + fault->text);
        }
    }
    // A camera may still refuse a value. What it took is put back, so a failed write never
    // leaves it to boot with a mixture of old and new that nobody chose.
    const std::pair<GEVBootstrapRegAddr, std::uint32_t> wanted[] = {{PersistentIPAddress, settings.ip.value},
                                                                    {PersistentSubnetMask, settings.subnetMask.value},
                                                                    {PersistentDefaultGateway, settings.gateway.value}};
    std::vector<std::pair<GEVBootstrapRegAddr, std::uint32_t>> previous;
    for (const auto& [address, value] : wanted) {
        previous.emplace_back(address, ReadRegBE(address));
    }
    std::size_t written = 0;
    try {
        for (const auto& [address, value] : wanted) {
            WriteRegBE(address, value);
            ++written;
        }
        WriteNetworkConfiguration(configuration);
    } catch (const std::exception& failure) {
        // The registers whose old value could not be put back keep the new one.
        std::string left;
        while (written > 0) {
            --written;
            const auto& [address, oldValue] = previous[written];
            try {
                WriteRegBE(address, oldValue);
            } catch (...) {
                left = std::string(left.empty() ? "" : ", ") + RegisterName(address) + " " +
                       DottedQuad(wanted[written].second) + left;
            }
        }
        if (left.empty()) {
            throw;
        }
        throw BackendModule::MakeException(
            utilx::StatusCode::Io, kLocation,
            std::string("Writing the persistent network settings failed (") + failure.what() +
                ") and the earlier values could not all be written back; the camera keeps " + left + ".");
    }
}

}  // namespace libzev::backend
