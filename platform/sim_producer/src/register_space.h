#pragma once
// The register memory behind one module's port: fixed regions at fixed addresses, each
// optionally refreshed before a read and validated/applied on a write. Feature values live
// here and nowhere else, so the port view and the producer's own view cannot disagree.

#include <gentl/gentl_api.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ksim {

enum class Endian { Little, Big };

class RegisterSpace {
public:
    // Refreshes the region's bytes before a read (computed values such as a payload size).
    using ReadHook = std::function<void(std::vector<uint8_t>& bytes)>;
    // Sees the bytes a write would leave behind; may refuse with a GenTL error, or change
    // them (a command register that reads back 0) before they are stored.
    using WriteHook = std::function<GC_ERROR(std::vector<uint8_t>& bytes)>;

    struct RegionSpec {
        uint64_t address = 0;
        size_t length = 4;
        bool writable = true;
        Endian endian = Endian::Little;
        ReadHook onRead;
        WriteHook onWrite;
    };

    void AddRegion(RegionSpec layout);
    void AddBlob(uint64_t address, std::vector<uint8_t> bytes);

    // Port access. A request must lie inside one region; anything else is an invalid
    // address, never a partial transfer.
    GC_ERROR Read(uint64_t address, void* buffer, size_t length);
    GC_ERROR Write(uint64_t address, const void* buffer, size_t length);

    // The producer's own access, bypassing the write hooks (initial values, counters).
    int64_t GetInt(uint64_t address) const;
    void SetInt(uint64_t address, int64_t value);
    double GetFloat(uint64_t address) const;
    void SetFloat(uint64_t address, double value);
    std::string GetString(uint64_t address) const;
    void SetString(uint64_t address, const std::string& value);

    // Integer value encoded the way a register at this address stores it.
    static std::vector<uint8_t> EncodeInt(int64_t value, size_t length, Endian endian);
    static int64_t DecodeInt(const std::vector<uint8_t>& bytes, Endian endian);

private:
    struct Region {
        RegionSpec layout;
        std::vector<uint8_t> bytes;
    };
    Region* Find(uint64_t address, size_t length);
    const Region& At(uint64_t address) const;

    // Recursive: a write hook may read other registers of the same space.
    mutable std::recursive_mutex mutex_;
    std::map<uint64_t, Region> regions_;
};

}  // namespace ksim
