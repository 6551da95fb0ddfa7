#include "libzev/backend/ip_address.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace libzev::backend {

std::string FormatIp(const ip_address& address) {
    char text[16];
    std::snprintf(text, sizeof(text), "%3u.%3u.%3u.%3u", (address.value >> 24) & 0xFFU, (address.value >> 16) & 0xFFU,
                  (address.value >> 8) & 0xFFU, address.value & 0xFFU);
    return text;
}

ip_address ip_address_from_string(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, '.');) {
        parts.push_back(part);
    }
    if (parts.size() != 4) {
        return {};
    }
    std::uint32_t value = 0;
    for (const std::string& part : parts) {
        const int octet = std::stoi(part);
        if (octet < 0 || octet > 255) {
            return {};
        }
        value = (value << 8) | static_cast<std::uint32_t>(octet);
    }
    return {value};
}

namespace {

std::string Dotted(std::uint32_t value) {
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFFU) + "." +
           std::to_string((value >> 8) & 0xFFU) + "." + std::to_string(value & 0xFFU);
}

int PrefixLength(std::uint32_t mask) {
    int length = 0;
    for (std::uint32_t bit = 0x80000000U; bit != 0 && (mask & bit) != 0; bit >>= 1) {
        ++length;
    }
    return length;
}

// Neither "this network" (0.x), loopback (127.x), multicast (224-239.x) nor reserved (240 and up).
bool UsableHostAddress(std::uint32_t address) {
    const std::uint32_t first = address >> 24;
    return first != 0 && first != 127 && first < 224;
}

}  // namespace

std::optional<AddressingFault> CheckAddressing(const ip_address& address, const ip_address& mask,
                                               const ip_address& gateway) {
    using Field = AddressingFault::Field;
    if (!UsableHostAddress(address.value)) {
        return AddressingFault{Field::Address,
                               "IP address " + Dotted(address.value) + " is not a usable host address."};
    }
    const std::uint32_t hosts = ~mask.value;
    // The ones run from the top without a gap: the host part below them is all ones.
    if (mask.value == 0 || (hosts & (hosts + 1)) != 0) {
        return AddressingFault{Field::Mask, "subnet mask " + Dotted(mask.value) + " is not a usable subnet mask."};
    }
    if (gateway.value != 0 && !UsableHostAddress(gateway.value)) {
        return AddressingFault{Field::Gateway,
                               "default gateway " + Dotted(gateway.value) + " is not a usable host address."};
    }
    if (hosts == 0) {
        return AddressingFault{Field::Mask, "subnet mask " + Dotted(mask.value) + " leaves no address for a host."};
    }
    const std::string subnet = Dotted(address.value & mask.value) + "/" + std::to_string(PrefixLength(mask.value));
    // A /31 has no subnet or broadcast address: both of its addresses are hosts (RFC 3021).
    const bool pointToPoint = hosts == 1;
    if (!pointToPoint && (address.value & hosts) == 0) {
        return AddressingFault{Field::Address,
                               "IP address " + Dotted(address.value) + " is the address of the subnet " + subnet +
                                   " itself, not of a host in it."};
    }
    if (!pointToPoint && (address.value & hosts) == hosts) {
        return AddressingFault{Field::Address, "IP address " + Dotted(address.value) +
                                                   " is the broadcast address of the subnet " + subnet + "."};
    }
    if (gateway.value == 0) {
        return std::nullopt;
    }
    if ((gateway.value & mask.value) != (address.value & mask.value)) {
        return AddressingFault{Field::Gateway,
                               "default gateway " + Dotted(gateway.value) + " lies outside the subnet " + subnet + "."};
    }
    if (!pointToPoint && ((gateway.value & hosts) == 0 || (gateway.value & hosts) == hosts)) {
        return AddressingFault{Field::Gateway, "default gateway " + Dotted(gateway.value) +
                                                   " is the address or the broadcast address of the subnet " +
                                                   subnet + ", not a host in it."};
    }
    if (gateway.value == address.value) {
        return AddressingFault{Field::Gateway,
                               "default gateway " + Dotted(gateway.value) + " is the camera's own IP address."};
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& stream, const ip_address& address) { return stream << FormatIp(address); }

bool operator==(const ip_address& left, const ip_address& right) { return left.value == right.value; }

bool operator!=(const ip_address& left, const ip_address& right) { return !(left == right); }

}  // namespace libzev::backend
