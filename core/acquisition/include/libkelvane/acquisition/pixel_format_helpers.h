#pragma once
// Small facts about pixel formats that the display pipeline needs.

#include <torv/ipl/pixel_format.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>

namespace libkelvane {

// The format's name contains "Bayer".
bool isBayerFormat(torv::ipl::PixelFormatName format);

// The unpacked format with the same channels and depth (Mono10p -> Mono10, RGB10p32 -> RGB10);
// an unpacked format itself; Invalid for every format this does not handle (Mono16 included).
torv::ipl::PixelFormatName translateToUnpackedFormat(const torv::ipl::PixelFormatName& format);

// "0x" and the value in lower-case hexadecimal, at least four digits (31 gives "0x001f").
template <typename Unsigned>
std::string hexify(Unsigned value) {
    static_assert(std::is_unsigned<Unsigned>::value, "hexify takes unsigned values");
    std::ostringstream text;
    text << "0x" << std::hex << std::setfill('0') << std::setw(4) << static_cast<std::uint64_t>(value);
    return text.str();
}

}  // namespace libkelvane
