#pragma once
// The network settings a GigE Vision camera keeps across power cycles, read and written through
// its bootstrap registers on the remote device's port (never through GenICam features).

#include <boost/endian/arithmetic.hpp>

#include <cstdint>
#include <memory>

#include "libzev/backend/base_backend.h"
#include "libzev/backend/ip_address.h"

namespace torv::core {
class Device;
class Port;
}  // namespace torv::core

namespace libzev::backend {

// One value of the capability or configuration register; bits other than the three flags are
// carried along unchanged.
class NetworkSettingsControlRegister {
public:
    explicit NetworkSettingsControlRegister(unsigned int value) : value_(value) {}

    bool FlagPersistentIP() const { return (value_ & kPersistentIP) != 0; }
    bool FlagDHCP() const { return (value_ & kDHCP) != 0; }
    bool FlagLLA() const { return (value_ & kLLA) != 0; }
    void SetFlagPersistentIP(bool on) { Set(kPersistentIP, on); }
    void SetFlagDHCP(bool on) { Set(kDHCP, on); }
    void SetFlagLLA(bool on) { Set(kLLA, on); }
    unsigned int Raw() const { return value_; }

private:
    static constexpr unsigned int kPersistentIP = 0x1;
    static constexpr unsigned int kDHCP = 0x2;
    static constexpr unsigned int kLLA = 0x4;

    void Set(unsigned int flag, bool on) { value_ = on ? (value_ | flag) : (value_ & ~flag); }

    unsigned int value_;
};

struct GEVPersistentNetworkSettings {
    bool persistentIpCapable = false;
    bool dhcpCapable = false;
    bool persistentIpEnabled = false;
    bool dhcpEnabled = false;
    ip_address ip;
    ip_address subnetMask;
    ip_address gateway;
};

class GEVNetworkSettingsControl : public BaseBackend {
public:
    // The bootstrap registers of the first network interface.
    enum GEVBootstrapRegAddr : std::uint64_t {
        NetworkInterfaceCapability = 0x0010,
        NetworkInterfaceConfiguration = 0x0014,
        PersistentIPAddress = 0x064C,
        PersistentSubnetMask = 0x065C,
        PersistentDefaultGateway = 0x066C,
    };

    // device is an opened device; its remote device and port are initialised here.
    GEVNetworkSettingsControl(const io::IOutput& output, const std::shared_ptr<torv::core::Device>& device);

    // The persistent address registers are read only when the camera supports a persistent
    // address; otherwise the three addresses are 0.
    GEVPersistentNetworkSettings ReadNetworkSettings() const;
    NetworkSettingsControlRegister ReadNetworkCapabilities() const;
    NetworkSettingsControlRegister ReadNetworkConfiguration() const;

    // Refuses (module exception, nothing written) an enabled persistent address or DHCP the
    // camera's capability register does not offer, and an enabled persistent address that could
    // not be booted into (see CheckAddressing); otherwise writes the persistent registers
    // (when supported, and not under DHCP alone, which leaves them as they are) and the
    // configuration register last, so a failure among the first leaves the configuration as
    // it was.
    void WriteNetworkSettings(const GEVPersistentNetworkSettings& settings);
    void WriteNetworkConfiguration(const NetworkSettingsControlRegister& configuration);

    boost::endian::big_uint32_t ReadRegBE(GEVBootstrapRegAddr address) const;
    void WriteRegBE(GEVBootstrapRegAddr address, boost::endian::big_uint32_t value);

private:
    std::shared_ptr<torv::core::Device> device_;
    std::shared_ptr<torv::core::Port> port_;
};

}  // namespace libzev::backend
