#pragma once
// A register port over plain memory, for tests of the engine and of its users: the real engine
// runs unchanged over it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "genicam/error.h"
#include "genicam/port.h"

namespace genicam::testing {

class MemoryPort : public Port {
public:
    explicit MemoryPort(std::size_t size, std::uint64_t base = 0) : base_(base), bytes_(size, 0) {}

    void Read(std::uint64_t address, void* data, std::size_t length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(data, At(address, length), length);
        ++reads_;
    }
    void Write(std::uint64_t address, const void* data, std::size_t length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(At(address, length), data, length);
        ++writes_;
    }

    // Direct access for the test, bypassing the counters.
    void Poke(std::uint64_t address, const void* data, std::size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(At(address, length), data, length);
    }
    void Peek(std::uint64_t address, void* data, std::size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(data, At(address, length), length);
    }
    template <typename T>
    void PokeValue(std::uint64_t address, T value) { Poke(address, &value, sizeof value); }
    template <typename T>
    T PeekValue(std::uint64_t address) {
        T value{};
        Peek(address, &value, sizeof value);
        return value;
    }
    std::size_t Reads() const { std::lock_guard<std::mutex> lock(mutex_); return reads_; }
    std::size_t Writes() const { std::lock_guard<std::mutex> lock(mutex_); return writes_; }

private:
    std::uint8_t* At(std::uint64_t address, std::size_t length) {
        if (address < base_ || address - base_ > bytes_.size() || length > bytes_.size() - (address - base_))
            throw Error(ErrorKind::InvalidArgument, "memory port: address out of range");
        return bytes_.data() + (address - base_);
    }

    mutable std::mutex mutex_;
    std::uint64_t base_;
    std::vector<std::uint8_t> bytes_;
    std::size_t reads_ = 0;
    std::size_t writes_ = 0;
};

}  // namespace genicam::testing
