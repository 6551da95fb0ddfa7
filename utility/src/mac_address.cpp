/*
 * Converts a hardware address between colon-separated hex text and a 48-bit number through six
 * bytes held most significant first.
 */
#include "utilx/network/mac_address.h"

#include <cstdio>

#include "utilx/exception_module.h"

namespace utilx {
namespace network {

MacAddress MacAddress::FromString(const std::string& text) {
    unsigned int fields[6] = {};
    // A field takes at most two characters, so a third digit meets the expected colon and ends the
    // scan early; empty text gives EOF, which also differs from 6.
    const int converted = std::sscanf(text.c_str(), "%02x:%02x:%02x:%02x:%02x:%02x", &fields[0],
                                      &fields[1], &fields[2], &fields[3], &fields[4], &fields[5]);
    if (converted != 6) {
        throw ExceptionModule<cfg_libutil::Modules::Default>::MakeException(
            StatusCode::InvalidParameter,
            "static utilx::network::MacAddress utilx::network::MacAddress::FromString(const "
            "std::string &)",
            "invalid mac string.");
    }
    MacAddress address;
    for (std::size_t i = 0; i < address.bytes_.size(); ++i) {
        address.bytes_[i] = static_cast<std::uint8_t>(fields[i] & 0xffu);
    }
    return address;
}

MacAddress MacAddress::FromHostEndianNumber(std::uint64_t value) noexcept {
    MacAddress address;
    for (std::size_t i = 0; i < address.bytes_.size(); ++i) {
        // Shifts run from 40 down to 0 and the cast keeps eight bits: 0x0123456789ab gives 0x01
        // first, 0xab last.
        address.bytes_[i] = static_cast<std::uint8_t>(value >> (40 - 8 * i));
    }
    return address;
}

std::string MacAddress::ToString() const {
    // Room for 17 characters and the terminating null.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", bytes_[0], bytes_[1],
                  bytes_[2], bytes_[3], bytes_[4], bytes_[5]);
    return text;
}

std::uint64_t MacAddress::ToHostEndianNumber() const noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Widened first, because a byte promotes only to int, too narrow for a shift by 40.
        value |= static_cast<std::uint64_t>(bytes_[i]) << (40 - 8 * i);
    }
    return value;
}

}  // namespace network
}  // namespace utilx
