#pragma once
// What one simulated transport layer holds: its interfaces and cameras. Built in, or read
// from a small INI-like text that replaces the built-in set as a whole.

#include <cstdint>
#include <string>
#include <vector>

namespace ksim {

enum class TransportKind { GigE, Usb3 };

struct InterfaceConfig {
    std::string name;        // part of the interface ID
    uint32_t address = 0;    // IPv4 of the host port (GigE only)
    uint32_t netmask = 0;
};

struct CameraConfig {
    std::string interfaceName;
    std::string vendor;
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
};

struct SimConfig {
    TransportKind kind = TransportKind::GigE;
    uint32_t updateDelayMs = 0;  // time a list update takes (capped by the caller's time-out)
    std::vector<InterfaceConfig> interfaces;
    std::vector<CameraConfig> cameras;
};

SimConfig DefaultConfig(TransportKind kind);

// Parses the text strictly; any fault throws std::runtime_error naming the line.
SimConfig ParseConfig(TransportKind kind, const std::string& text);

std::string FormatIpv4(uint32_t address);

}  // namespace ksim
