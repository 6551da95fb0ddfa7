/*
 * Keeps a device's register memory as separate byte regions keyed by start address, all guarded by
 * one recursive mutex. Read and Write serve outside access: they accept any span inside one
 * region, run that region's callbacks and report failures as GenTL error codes. The typed getters
 * and setters work from the owner's side: they need a region's exact start address, skip callbacks
 * and the writable flag, and throw when nothing starts there. Regions must therefore be added
 * before the typed calls use them.
 */
#include "register_space.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ksim {

void RegisterSpace::AddRegion(RegionSpec layout) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Region region{layout, std::vector<uint8_t>(layout.length, 0)};
    const uint64_t address = layout.address;
    if (!regions_.emplace(address, std::move(region)).second) {
        throw std::logic_error("register address used twice");
    }
}

void RegisterSpace::AddBlob(uint64_t address, std::vector<uint8_t> bytes) {
    RegionSpec layout;
    layout.address = address;
    layout.length = bytes.size();
    layout.writable = false;
    AddRegion(layout);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    regions_.at(address).bytes = std::move(bytes);
}

// The candidate is the last region starting at or below the address. With regions at 0x100 (8
// bytes) and 0x200, address 0x104 steps back from 0x200 to 0x100, giving offset 4; a length of 4
// fits and 5 yields null. Spans never continue into a neighbouring region.
RegisterSpace::Region* RegisterSpace::Find(uint64_t address, size_t length) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) {
        return nullptr;
    }
    --it;
    Region& region = it->second;
    const uint64_t offset = address - region.layout.address;
    // Subtracting the offset, rather than adding the length to it, keeps a huge length from
    // wrapping around.
    if (offset >= region.bytes.size() || length > region.bytes.size() - offset) {
        return nullptr;
    }
    return &region;
}

const RegisterSpace::Region& RegisterSpace::At(uint64_t address) const {
    auto it = regions_.find(address);
    if (it == regions_.end()) {
        throw std::logic_error("no register at this address");
    }
    return it->second;
}

GC_ERROR RegisterSpace::Read(uint64_t address, void* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Region* region = Find(address, length);
    if (region == nullptr) {
        return GC_ERR_INVALID_ADDRESS;
    }
    // The callback may refresh the bytes before they are copied out. It runs with the mutex held,
    // so it can call back into this object only on the same thread.
    if (region->layout.onRead) {
        region->layout.onRead(region->bytes);
    }
    if (length > 0) {
        std::memcpy(buffer, region->bytes.data() + (address - region->layout.address), length);
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR RegisterSpace::Write(uint64_t address, const void* buffer, size_t length) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Region* region = Find(address, length);
    if (region == nullptr) {
        return GC_ERR_INVALID_ADDRESS;
    }
    if (!region->layout.writable) {
        return GC_ERR_ACCESS_DENIED;
    }
    // The callback judges the whole register as it would become, even for a partial write, and a
    // refusal leaves the stored bytes untouched.
    std::vector<uint8_t> next = region->bytes;
    if (length > 0) {
        std::memcpy(next.data() + (address - region->layout.address), buffer, length);
    }
    if (region->layout.onWrite) {
        const GC_ERROR result = region->layout.onWrite(next);
        if (result != GC_ERR_SUCCESS) {
            return result;
        }
    }
    // This replaces the entire region, including anything the callback itself stored in it.
    region->bytes = std::move(next);
    return GC_ERR_SUCCESS;
}

// In 4 bytes, 0x1234 becomes 34 12 00 00 little-endian or 00 00 12 34 big-endian. Shorter
// registers drop the high bytes; those beyond 8 are padded with zeros.
std::vector<uint8_t> RegisterSpace::EncodeInt(int64_t value, size_t length, Endian endian) {
    std::vector<uint8_t> bytes(length, 0);
    const uint64_t bits = static_cast<uint64_t>(value);
    for (size_t i = 0; i < length && i < 8; ++i) {
        const uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
        bytes[endian == Endian::Little ? i : length - 1 - i] = byte;
    }
    return bytes;
}

// No sign is extended: -1 stored in 4 bytes reads back as 4294967295.
int64_t RegisterSpace::DecodeInt(const std::vector<uint8_t>& bytes, Endian endian) {
    uint64_t bits = 0;
    const size_t length = bytes.size() < 8 ? bytes.size() : 8;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = bytes[endian == Endian::Little ? i : bytes.size() - 1 - i];
        bits |= static_cast<uint64_t>(byte) << (8 * i);
    }
    return static_cast<int64_t>(bits);
}

int64_t RegisterSpace::GetInt(uint64_t address) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Region& region = At(address);
    return DecodeInt(region.bytes, region.layout.endian);
}

void RegisterSpace::SetInt(uint64_t address, int64_t value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Region& region = const_cast<Region&>(At(address));
    region.bytes = EncodeInt(value, region.bytes.size(), region.layout.endian);
}

double RegisterSpace::GetFloat(uint64_t address) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // GetInt locks again, which the recursive mutex permits.
    const int64_t bits = GetInt(address);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The double travels as its raw 64-bit pattern, so the register needs 8 bytes to hold it whole.
void RegisterSpace::SetFloat(uint64_t address, double value) {
    int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    SetInt(address, bits);
}

std::string RegisterSpace::GetString(uint64_t address) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Region& region = At(address);
    const auto end = std::find(region.bytes.begin(), region.bytes.end(), uint8_t{0});
    return std::string(region.bytes.begin(), end);
}

void RegisterSpace::SetString(uint64_t address, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Region& region = const_cast<Region&>(At(address));
    // Clearing first leaves no tail of a longer earlier string.
    std::fill(region.bytes.begin(), region.bytes.end(), uint8_t{0});
    // Keep one zero at the end so a reader of the whole register always finds its end.
    const size_t copied = std::min(value.size(), region.bytes.size() - 1);
    std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(copied), region.bytes.begin());
}

}  // namespace ksim
