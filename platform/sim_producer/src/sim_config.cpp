/*
 * Builds the configuration of a simulated producer, either from built-in values or from a text of
 * [producer], [interface] and [camera] sections holding "key = value" lines. ParseConfig walks the
 * text line by line, keeps the current section as its state and hands values to small parsers that
 * check one kind of value each and throw a LineError carrying the line number. Once the last line
 * is read, checks across sections follow, such as matching interface names and unique serials, so
 * a section may refer to one further down. DefaultConfig also supplies the interface for a text
 * that has none. The remaining functions pack, print and judge IPv4 addresses held as 32-bit
 * numbers.
 */
#include <algorithm>
#include "sim_config.h"

#include "pixel_formats.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace ksim {
namespace {

// Sets the identity only; image size, pixel format and the rest keep CameraConfig's defaults until
// the caller fills them in.
CameraConfig Camera(const char* interfaceName, const char* vendor, const char* model, const char* serial) {
    CameraConfig camera;
    camera.interfaceName = interfaceName;
    camera.vendor = vendor;
    camera.model = model;
    camera.serial = serial;
    return camera;
}

// The maker's cameras name their vendor in capitals in the feature, as the firmware check expects.
CameraConfig MakerCamera(const char* interfaceName, const char* model, const char* serial) {
    CameraConfig camera = Camera(interfaceName, "Vyn", model, serial);
    camera.vendorName = "VYN";
    return camera;
}

uint32_t Ipv4(int a, int b, int c, int d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(c) << 8) |
           static_cast<uint32_t>(d);
}

// Strips the carriage return as well, since std::getline leaves it at the end of each line of a
// CRLF text. A text of blanks only gives an empty string.
std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

class LineError : public std::runtime_error {
public:
    LineError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

// Accepts plain decimal digits within min..max, both ends included. The digit test comes first
// because strtoull itself would skip blanks, take a sign and turn "-1" into a huge positive
// number. Callers that narrow the result to 32 bits rely on max being small enough.
uint64_t ParseUnsigned(int line, const std::string& key, const std::string& value, uint64_t min, uint64_t max) {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        throw LineError(line, "'" + key + "' needs a whole number, not '" + value + "'");
    }
    // strtoull reports overflow through errno but does not reset it on success, so an error left
    // by an earlier call would otherwise refuse a good number.
    errno = 0;
    const unsigned long long parsed = std::strtoull(value.c_str(), nullptr, 10);
    if (errno != 0 || parsed < min || parsed > max) {
        throw LineError(line, "'" + key + "' must lie between " + std::to_string(min) + " and " + std::to_string(max));
    }
    return parsed;
}

// The number must use up the whole value, so "30fps" is refused while "1e2" passes as 100. An
// empty value needs its own test, as the end pointer then equals the end of the text. NaN needs
// isfinite, because it compares false against both limits.
double ParseRate(int line, const std::string& value) {
    char* end = nullptr;
    const double parsed = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(parsed) || parsed < 0.1 ||
        parsed > 1000.0) {
        throw LineError(line, "'frame_rate' must be a number from 0.1 to 1000");
    }
    return parsed;
}

uint32_t ParseIpv4(int line, const std::string& key, const std::string& value) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(value.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255 || value.find_first_not_of("0123456789.") != std::string::npos) {
        throw LineError(line, "'" + key + "' needs an IPv4 address, not '" + value + "'");
    }
    return Ipv4(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d));
}

// Strict on purpose of clear files: "yes", "true" or an empty value is an error, not false.
bool ParseFlag(int line, const std::string& key, const std::string& value) {
    if (value == "0") return false;
    if (value == "1") return true;
    throw LineError(line, "'" + key + "' must be 0 or 1");
}

// The limit of 63 leaves room for the terminating zero in a 64-byte text register. It counts
// bytes, so a UTF-8 letter outside ASCII uses up two or more.
std::string ParseText(int line, const std::string& key, const std::string& value) {
    if (value.empty() || value.size() > 63) {
        throw LineError(line, "'" + key + "' needs a text of 1 to 63 characters");
    }
    // Unsigned matters here: where char is signed, the bytes of a UTF-8 letter would be negative
    // and fail the test against 0x20.
    for (unsigned char c : value) {
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '&' || c == ':' || c == ';') {
            throw LineError(line, "'" + key + "' holds a character that is not allowed");
        }
    }
    return value;
}

// The result uses the bit layout of the bootstrap capability register: bit value 1 for persistent
// IP, 2 for DHCP, hence 3 for both. The link-local bit cannot be set from here.
uint32_t ParseCapability(int line, const std::string& value) {
    if (value == "none") return 0;
    if (value == "dhcp") return 0x2;
    if (value == "persistent") return 0x1;
    if (value == "both") return 0x3;
    throw LineError(line, "'network_capability' is none, dhcp, persistent or both, not '" + value + "'");
}

// Returns true when the check belongs to power-on and false when it belongs to the write.
bool ParsePersistentCheck(int line, const std::string& value) {
    if (value == "write") return false;
    if (value == "power_on") return true;
    throw LineError(line, "'persistent_check' is write or power_on, not '" + value + "'");
}

// Splits at commas and keeps the order and any repeats as written. Names must match exactly,
// including case. An empty item in the middle, as in "Red,,Blue", is refused as unknown, but a
// comma at the very end adds no item.
std::vector<std::string> ParseGainEntries(int line, const std::string& key, const std::string& value) {
    // Plain pointers: nothing to destroy while a thread left behind at exit may still read them.
    static const char* const kKnown[] = {
        "All",       "Red",      "Green",      "Blue",        "AnalogAll",    "AnalogRed",
        "AnalogGreen", "AnalogBlue", "DigitalAll", "DigitalRed", "DigitalGreen", "DigitalBlue"};
    std::vector<std::string> entries;
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = Trim(item);
        if (std::find(std::begin(kKnown), std::end(kKnown), item) == std::end(kKnown)) {
            throw LineError(line, "'" + key + "' names an unknown GainSelector entry '" + item + "'");
        }
        entries.push_back(item);
    }
    // Reached with no entries when the value is empty, because getline then yields no item at all.
    if (entries.empty()) throw LineError(line, "'" + key + "' needs at least one entry");
    return entries;
}

// Follows the same comma rules as ParseGainEntries, with Width and Height as the only names let
// through.
std::vector<std::string> ParseMissingFeatures(int line, const std::string& key, const std::string& value) {
    std::vector<std::string> names;
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = Trim(item);
        if (item != "Width" && item != "Height") {
            throw LineError(line, "'" + key + "' can leave out Width and Height only, not '" + item + "'");
        }
        names.push_back(item);
    }
    if (names.empty()) throw LineError(line, "'" + key + "' needs at least one feature");
    return names;
}

// Starts from the default variant and changes one flag per word, so the order of the words does
// not matter. Unlike the other lists, an empty value is accepted and means the defaults. A new
// word needs a branch here, or it ends in the error below.
CameraVariant ParseVariant(int line, const std::string& value) {
    CameraVariant variant;
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = Trim(item);
        if (item == "basic") variant.basic = true;
        else if (item == "no_gain_selector") variant.gainSelector = false;
        else if (item == "no_multi_frame") variant.multiFrame = false;
        else if (item == "no_file_access") variant.fileAccess = false;
        else if (item == "no_stream") variant.dataStream = false;
        else if (item == "no_auto") variant.autoFunctions = false;
        else if (item == "brightness_auto") variant.brightnessAuto = true;
        else if (item == "no_streamable") variant.streamable = false;
        else if (item == "documented") variant.documented = true;
        else if (item == "trigger_overlap") variant.triggerOverlap = true;
        else if (item == "frame_rate_enable") variant.frameRateEnable = true;
        else if (item == "no_decimation") variant.decimation = false;
        else if (item == "strict_locking") variant.strictLocking = true;
        else throw LineError(line, "unknown camera feature set '" + item + "'");
    }
    return variant;
}

}  // namespace

std::string FormatIpv4(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// Looks at the first octet only: 0 is "this network", 127 is loopback, and 224 upwards is
// multicast and reserved space, including 255.255.255.255. Whether the address suits a given
// subnet is not judged.
bool UsableHostAddress(uint32_t address) {
    const uint32_t first = address >> 24;
    return first != 0 && first != 127 && first < 224;
}

bool UsableNetmask(uint32_t mask) {
    const uint32_t inverted = ~mask;
    return mask != 0 && mask != 0xFFFFFFFFu && (inverted & (inverted + 1)) == 0;
}

// ParseConfig takes the first interface from here when a text has none, so each kind must list at
// least one.
SimConfig DefaultConfig(TransportKind kind) {
    SimConfig config;
    config.kind = kind;
    if (kind == TransportKind::GigE) {
        // The cameras below all sit on eth0, which leaves eth1 as an interface without cameras.
        config.interfaces = {{"eth0", Ipv4(192, 168, 10, 1), Ipv4(255, 255, 255, 0)},
                             {"eth1", Ipv4(10, 1, 0, 1), Ipv4(255, 255, 0, 0)}};
        CameraConfig colour = MakerCamera("eth0", "VG-1936C", "40001001");
        colour.firmware = "2.7.1";
        colour.width = 1936;
        colour.height = 1216;
        colour.pixelFormat = "BayerRG8";
        colour.address = Ipv4(192, 168, 10, 11);
        // The basic feature set: what the first consumers were written against.
        CameraConfig mono = MakerCamera("eth0", "VG-1280M", "40001002");
        mono.firmware = "2.6.4";
        mono.variant.basic = true;
        mono.width = 1280;
        mono.height = 1024;
        mono.pixelFormat = "Mono8";
        mono.address = Ipv4(192, 168, 10, 12);
        // Reachable on the wire but configured for another network: found, not openable.
        CameraConfig foreign = MakerCamera("eth0", "VG-640M", "40001003");
        foreign.firmware = "2.5.0";
        foreign.width = 640;
        foreign.height = 480;
        foreign.pixelFormat = "Mono8";
        foreign.address = Ipv4(172, 16, 0, 20);
        config.cameras = {colour, mono, foreign};
    } else {
        // USB has no IP settings, so address and netmask are zero.
        config.interfaces = {{"usb0", 0, 0}};
        CameraConfig colour = MakerCamera("usb0", "VU-1920C", "50002001");
        colour.firmware = "3.0.2";
        colour.variant.multiFrame = false;
        colour.variant.brightnessAuto = true;
        colour.width = 1920;
        colour.height = 1200;
        colour.pixelFormat = "BayerGR8";
        // Built with Camera rather than MakerCamera, so vendorName keeps its default instead of
        // the maker's capitals.
        CameraConfig other = Camera("usb0", "Halden Optics", "HO-640M", "HO0042");
        other.firmware = "1.2.0";
        other.variant.gainSelector = false;
        other.variant.fileAccess = false;
        other.variant.autoFunctions = false;
        other.width = 640;
        other.height = 480;
        other.pixelFormat = "Mono8";
        config.cameras = {colour, other};
    }
    return config;
}

// Throws on the first problem and returns only at the end, so the caller gets a complete
// configuration or none. A text without cameras is valid and gives an empty camera list; no
// default cameras are added.
SimConfig ParseConfig(TransportKind kind, const std::string& text) {
    SimConfig config;
    config.kind = kind;
    enum class Section { None, Producer, Interface, Camera } section = Section::None;
    std::set<std::string> seenKeys;
    // Runs parallel to config.cameras, entry for entry, so the later checks can still name the
    // line of a camera's header.
    std::vector<int> cameraLines;
    // A UTF-8 byte-order mark, as some editors write first, is no part of the first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream lines(text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
                                 ? text.substr(kByteOrderMark.size())
                                 : text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(lines, raw)) {
        // Counted before blank lines and comments are skipped, so the numbers in messages match
        // those in an editor.
        ++lineNumber;
        const std::string line = Trim(raw);
        // A '#' starts a comment only at the beginning of a line; in "model = A#1" it is part of
        // the value.
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            // This also stops a lone "[", so the substr below has at least two characters to work
            // with.
            if (line.back() != ']') throw LineError(lineNumber, "unterminated section header");
            const std::string name = line.substr(1, line.size() - 2);
            // Keys must be unique per header, not per file: each [camera] has its own serial. A
            // second [producer] header may therefore repeat a key, and the later value wins.
            seenKeys.clear();
            if (name == "producer") {
                section = Section::Producer;
            } else if (name == "interface") {
                section = Section::Interface;
                config.interfaces.emplace_back();
            } else if (name == "camera") {
                section = Section::Camera;
                config.cameras.emplace_back();
                cameraLines.push_back(lineNumber);
            } else {
                throw LineError(lineNumber, "unknown section [" + name + "]");
            }
            continue;
        }
        // Splits at the first '=', so further ones stay in the value.
        const auto equals = line.find('=');
        if (equals == std::string::npos) throw LineError(lineNumber, "expected 'key = value'");
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (!seenKeys.insert(key).second) throw LineError(lineNumber, "'" + key + "' given twice");
        switch (section) {
            case Section::None:
                throw LineError(lineNumber, "'" + key + "' outside of a section");
            case Section::Producer:
                if (key == "update_delay_ms") {
                    config.updateDelayMs = static_cast<uint32_t>(ParseUnsigned(lineNumber, key, value, 0, 60000));
                } else if (key == "update_stall_ms") {
                    config.updateStallMs = static_cast<uint32_t>(ParseUnsigned(lineNumber, key, value, 0, 600000));
                } else if (key == "tl_type_feature") {
                    if (value != "yes" && value != "no") {
                        throw LineError(lineNumber, "'tl_type_feature' is yes or no, not '" + value + "'");
                    }
                    config.tlTypeFeature = value == "yes";
                } else if (key == "optional_url_info") {
                    if (value != "yes" && value != "no") {
                        throw LineError(lineNumber, "'optional_url_info' is yes or no, not '" + value + "'");
                    }
                    config.optionalUrlInfo = value == "yes";
                } else {
                    throw LineError(lineNumber, "unknown key '" + key + "' in [producer]");
                }
                break;
            case Section::Interface: {
                // back() is the entry this section's header appended; the section is set to
                // Interface only together with that append.
                InterfaceConfig& itf = config.interfaces.back();
                if (key == "name") itf.name = ParseText(lineNumber, key, value);
                else if (key == "address") itf.address = ParseIpv4(lineNumber, key, value);
                else if (key == "netmask") itf.netmask = ParseIpv4(lineNumber, key, value);
                else if (key == "gateway") itf.gateway = ParseIpv4(lineNumber, key, value);
                else throw LineError(lineNumber, "unknown key '" + key + "' in [interface]");
                break;
            }
            case Section::Camera: {
                CameraConfig& cam = config.cameras.back();
                if (key == "interface") cam.interfaceName = ParseText(lineNumber, key, value);
                else if (key == "vendor") cam.vendor = ParseText(lineNumber, key, value);
                else if (key == "vendor_name") cam.vendorName = ParseText(lineNumber, key, value);
                else if (key == "model") cam.model = ParseText(lineNumber, key, value);
                else if (key == "serial") cam.serial = ParseText(lineNumber, key, value);
                else if (key == "version") cam.version = ParseText(lineNumber, key, value);
                else if (key == "width") cam.width = static_cast<uint32_t>(ParseUnsigned(lineNumber, key, value, 8, 16384));
                else if (key == "height") cam.height = static_cast<uint32_t>(ParseUnsigned(lineNumber, key, value, 2, 16384));
                else if (key == "pixel_format") {
                    // Checked here so that the message can name the line; the camera keeps the
                    // name, not the looked-up entry.
                    if (FindPixelFormat(value) == nullptr) throw LineError(lineNumber, "unknown pixel format '" + value + "'");
                    cam.pixelFormat = value;
                } else if (key == "frame_rate") cam.frameRate = ParseRate(lineNumber, value);
                else if (key == "address") cam.address = ParseIpv4(lineNumber, key, value);
                else if (key == "image_offset") cam.imageOffset = static_cast<uint32_t>(ParseUnsigned(lineNumber, key, value, 0, 65536));
                else if (key == "busy") cam.busy = ParseFlag(lineNumber, key, value);
                else if (key == "firmware") cam.firmware = ParseText(lineNumber, key, value);
                else if (key == "features") cam.variant = ParseVariant(lineNumber, value);
                else if (key == "gain_selector_entries") cam.gainSelectorEntries = ParseGainEntries(lineNumber, key, value);
                else if (key == "gain_unavailable_under") cam.gainUnavailableUnder = ParseGainEntries(lineNumber, key, value);
                else if (key == "network_capability") cam.networkCapability = ParseCapability(lineNumber, value);
                else if (key == "persistent_check") cam.persistentCheckedAtPowerOn = ParsePersistentCheck(lineNumber, value);
                else if (key == "missing_features") cam.missingFeatures = ParseMissingFeatures(lineNumber, key, value);
                else throw LineError(lineNumber, "unknown key '" + key + "' in [camera]");
                // Runs after each camera key but tests only the one just read, so the error points
                // at the right line. A width of 1930 leaves 2 when divided by 8 and is refused;
                // 1936 is 242 times 8.
                if ((key == "width" && cam.width % 8 != 0) || (key == "height" && cam.height % 2 != 0)) {
                    throw LineError(lineNumber, "width must be a multiple of 8 and height a multiple of 2");
                }
                break;
            }
        }
    }

    // Whole-file checks: nothing is taken unless everything fits together.
    if (config.interfaces.empty()) {
        // Only the first default interface is taken, so a text listing just cameras puts them on
        // eth0 or usb0.
        config.interfaces.push_back(DefaultConfig(kind).interfaces.front());
    }
    std::set<std::string> interfaceNames;
    for (const auto& itf : config.interfaces) {
        if (itf.name.empty()) throw std::runtime_error("an [interface] has no 'name'");
        if (!interfaceNames.insert(itf.name).second) throw std::runtime_error("interface '" + itf.name + "' given twice");
    }
    // One set for the whole file: a serial may not repeat even on different interfaces.
    std::set<std::string> serials;
    for (size_t i = 0; i < config.cameras.size(); ++i) {
        CameraConfig& cam = config.cameras[i];
        const std::string where = "[camera] at line " + std::to_string(cameraLines[i]);
        // Must come before the lookup below, which would refuse an empty name.
        if (cam.interfaceName.empty()) cam.interfaceName = config.interfaces.front().name;
        if (interfaceNames.count(cam.interfaceName) == 0) {
            throw std::runtime_error(where + ": unknown interface '" + cam.interfaceName + "'");
        }
        // ParseText refuses empty values, so an empty field here means its key was left out.
        for (const char* required : {"vendor", "model", "serial"}) {
            const std::string& value = std::string(required) == "vendor" ? cam.vendor
                                       : std::string(required) == "model" ? cam.model
                                                                          : cam.serial;
            if (value.empty()) throw std::runtime_error(where + ": '" + required + "' is missing");
        }
        // A given width is at least 8 and a given height at least 2, so a zero can only mean the
        // key was absent.
        if (cam.width == 0 || cam.height == 0 || cam.pixelFormat.empty()) {
            throw std::runtime_error(where + ": 'width', 'height' and 'pixel_format' are required");
        }
        if (!serials.insert(cam.serial).second) {
            throw std::runtime_error(where + ": serial '" + cam.serial + "' used twice");
        }
    }
    return config;
}

}  // namespace ksim
