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
    if (!capabilities.FlagPersistentIP()) {
        WriteNetworkConfiguration(configuration);
        return;
    }
    // A camera may take the address and then refuse the mask. What it took is put back, so a
    // failed write never leaves it to boot with a mixture of old and new that nobody chose.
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
    } catch (...) {
        while (written > 0) {
            --written;
            try {
                WriteRegBE(previous[written].first, previous[written].second);
            } catch (...) {
                // The first failure is the one to report; the camera may be gone by now.
            }
        }
        throw;
    }
}

}  // namespace libzev::backend
