#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace utilx {
namespace network {

// A 48-bit hardware address; byte 0 is the first pair of the text form and the most
// significant byte of the number.
class MacAddress {
public:
    // Parses "xx:xx:xx:xx:xx:xx" (hex digits of either case, fields of one or two digits;
    // anything after the sixth field is ignored). Throws the utility module's
    // CustomModuleException (InvalidParameter, "invalid mac string.") otherwise.
    static MacAddress FromString(const std::string& text);
    // Takes the low 48 bits of value; the higher bits are ignored.
    static MacAddress FromHostEndianNumber(std::uint64_t value) noexcept;

    // Six lower-case two-digit hex bytes joined by ':' (17 characters).
    std::string ToString() const;
    // The address as a number; bits 48 to 63 are zero.
    std::uint64_t ToHostEndianNumber() const noexcept;

    bool operator==(const MacAddress& other) const noexcept { return bytes_ == other.bytes_; }
    bool operator!=(const MacAddress& other) const noexcept { return !(*this == other); }

private:
    std::array<std::uint8_t, 6> bytes_{};
};

}  // namespace network
}  // namespace utilx
