#pragma once
// What one simulated transport layer holds: its interfaces and cameras. Built in, or read
// from a small INI-like text that replaces the built-in set as a whole.
//
// The text is found in the file named by KELVANE_SIM_GEV_CONFIG / KELVANE_SIM_U3V_CONFIG, else
// in kelvane_sim_gev.ini / kelvane_sim_u3v.ini beside the .cti. Lines are "key = value",
// "[section]" or comments starting with '#' (a leading UTF-8 byte-order mark is skipped);
// unknown sections or keys, repeated keys and bad values are errors naming the line. Only a
// regular file of at most 1 MiB is read. Sections and keys:
//   [producer]   update_delay_ms (0..60000), update_stall_ms (0..600000: each list update takes
//                this long whatever its time-out, as a producer that hangs), tl_type_feature (yes/no: the system module's
//                description has "TLType"; default yes), optional_url_info (yes/no: with no,
//                the ports answer only the URL itself of their URL information, and a port
//                asked for more fails every later read; default yes)
//   [interface]  name (required, unique), address, netmask, gateway (IPv4, GigE only)
//   [camera]     vendor, model, serial (required; serial unique), vendor_name (DeviceVendorName), width (multiple of 8),
//                height (multiple of 2), pixel_format (a PFNC name, e.g. Mono8, BayerRG8),
//                frame_rate (0.1..1000), interface (a name; default the first), address
//                (IPv4; outside the interface's subnet the camera cannot be opened), version,
//                image_offset (bytes before the image in every buffer), busy (0/1: opened
//                by another host), firmware (DeviceFirmwareVersion), features (a comma list
//                of: basic, no_gain_selector, no_multi_frame, no_file_access, no_stream,
//                no_auto, brightness_auto, no_streamable, documented, trigger_overlap,
//                frame_rate_enable, no_decimation, strict_locking), network_capability (GigE: none,
//                dhcp, persistent or both; link-local addressing is always offered),
//                gain_selector_entries (a comma list of GainSelector entries offered: All,
//                AnalogAll, DigitalAll and per colour Red, AnalogRed, DigitalRed, ...; default
//                all), gain_unavailable_under (a comma list of offered entries under which Gain
//                is not available), persistent_check (GigE: write refuses unusable persistent addresses and
//                masks at once; power_on stores what is written and ignores it at power-on
//                when unusable, as a camera's flash would), missing_features (a comma list
//                of Width, Height: described only as CustomWidth, CustomHeight)
// Without an [interface] section the built-in first interface is used.

#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

enum class TransportKind { GigE, Usb3 };

struct InterfaceConfig {
    std::string name;        // part of the interface ID
    uint32_t address = 0;    // IPv4 of the host port (GigE only)
    uint32_t netmask = 0;
    uint32_t gateway = 0;
};

// What a camera model offers beyond the basic feature set; the edge cases consumers meet.
struct CameraVariant {
    bool basic = false;           // only the basic features (image format, acquisition, gain)
    bool gainSelector = true;     // GainSelector / BlackLevelSelector
    bool multiFrame = true;       // AcquisitionMode offers MultiFrame
    bool fileAccess = true;       // FileAccessControl
    bool dataStream = true;       // the device has a data stream
    bool autoFunctions = true;    // ExposureAuto, GainAuto, BalanceWhiteAuto (colour)
    bool brightnessAuto = false;  // the camera's own BrightnessAuto* parameters
    bool streamable = true;       // features marked for settings files
    bool documented = false;      // descriptions, visibility levels, display precisions, test features
    // The words below change full cameras only; off by default, so the built-in cameras keep
    // their descriptions.
    bool triggerOverlap = false;   // TriggerOverlap per TriggerSelector entry
    bool frameRateEnable = false;  // AcquisitionFrameRateEnable switches the rate control on and off
    bool decimation = true;        // Decimation* (false: binning without decimation)
    bool strictLocking = false;    // TLParamsLocked also locks TriggerSelector and AcquisitionFrameCount
};

struct CameraConfig {
    std::string interfaceName;
    std::string vendor;      // the device info vendor
    std::string vendorName;  // the DeviceVendorName feature; the vendor when empty
    std::string model;
    std::string serial;
    std::string version = "1.0.0";
    uint32_t width = 0;   // sensor size, also the default image size
    uint32_t height = 0;
    std::string pixelFormat;
    double frameRate = 30.0;
    uint32_t address = 0;      // IPv4 (GigE only)
    uint32_t imageOffset = 0;  // bytes before the image in every buffer
    bool busy = false;         // opened by another host
    std::string firmware = "2.7.0";
    CameraVariant variant;
    // GainSelector entries offered (empty: every entry of the camera's kind); the first offered
    // entry is selected at power-on.
    std::vector<std::string> gainSelectorEntries;
    // Offered GainSelector entries under which Gain is not available.
    std::vector<std::string> gainUnavailableUnder;
    // GigE: the persistent-address (0x1) and DHCP (0x2) bits of the network capability.
    uint32_t networkCapability = 0x3;
    // GigE: unusable persistent settings are refused when written (false) or kept and
    // passed over at power-on (true).
    bool persistentCheckedAtPowerOn = false;
    // Image-size features ("Width", "Height") the remote description leaves out: each is
    // described under "Custom" + its name, so a consumer that asks for it by name finds none.
    std::vector<std::string> missingFeatures;
};

struct SimConfig {
    TransportKind kind = TransportKind::GigE;
    uint32_t updateDelayMs = 0;  // time a list update takes (capped by the caller's time-out)
    uint32_t updateStallMs = 0;  // time a list update takes, whatever the caller's time-out
    bool tlTypeFeature = true;   // the system module describes "TLType"
    bool optionalUrlInfo = true;  // the ports answer every URL information command
    std::vector<InterfaceConfig> interfaces;
    std::vector<CameraConfig> cameras;
};

SimConfig DefaultConfig(TransportKind kind);

// Parses the text strictly; any fault throws std::runtime_error naming the line.
SimConfig ParseConfig(TransportKind kind, const std::string& text);

std::string FormatIpv4(uint32_t address);

// A host address a camera can take: not 0.0.0.0, 0.x, loopback, multicast/reserved or broadcast.
bool UsableHostAddress(uint32_t address);
// Ones from the top, then zeros; neither all zeros nor all ones.
bool UsableNetmask(uint32_t mask);

}  // namespace ksim
