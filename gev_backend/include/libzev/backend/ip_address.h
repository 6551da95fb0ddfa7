#pragma once
// An IPv4 address as one number, and its text forms.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace libzev::backend {

// The first octet of the dotted form is the most significant byte of value (host order).
// 0 stands for "no valid address" wherever text is parsed.
struct ip_address {
    std::uint32_t value = 0;
};

// Four octets, each right-aligned in three characters, joined by dots: always 15 characters,
// e.g. "192.168.  0.  1".
std::string FormatIp(const ip_address& address);

// Dotted decimal. Anything but four parts, or a part outside 0..255, gives address 0. A part
// is read like std::stoi reads it (leading blanks, a sign, digits up to the first other
// character), so a part without digits throws std::invalid_argument and one beyond int throws
// std::out_of_range, unless an earlier part was already out of 0..255.
ip_address ip_address_from_string(const std::string& text);

// Why an address, its subnet mask and gateway cannot be a camera's, naming the value at fault.
struct AddressingFault {
    enum class Field { Address, Mask, Gateway };
    Field field;
    // A sentence that starts with the value's kind in lower case ("default gateway 10.0.0.1
    // lies outside the subnet 192.168.10.0/24."), so a caller can put a word before it.
    std::string text;
};

// The one check of an address, its subnet mask and gateway before any of them is written or
// offered. The address must be a usable unicast host address: not in 0.x ("this network"),
// 127.x (loopback), 224-239.x (multicast) or 240-255.x (reserved). The mask must be contiguous
// ones from the top, at least one, and leave a host part. The address's host part must be
// neither all zeros (the subnet itself) nor all ones (its broadcast address). A gateway other
// than 0.0.0.0 (none) must be a usable unicast address, a host of the subnet in the same way,
// and differ from the address. A /31 subnet has neither of those addresses: both of its
// addresses are hosts. Gives the first fault, in that order.
std::optional<AddressingFault> CheckAddressing(const ip_address& address, const ip_address& mask,
                                               const ip_address& gateway);

std::ostream& operator<<(std::ostream& stream, const ip_address& address);
bool operator==(const ip_address& left, const ip_address& right);
bool operator!=(const ip_address& left, const ip_address& right);

}  // namespace libzev::backend
