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

std::ostream& operator<<(std::ostream& stream, const ip_address& address) { return stream << FormatIp(address); }

bool operator==(const ip_address& left, const ip_address& right) { return left.value == right.value; }

bool operator!=(const ip_address& left, const ip_address& right) { return !(left == right); }

}  // namespace libzev::backend
