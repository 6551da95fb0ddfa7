#pragma once
// A non-owning view of pixel memory, and how a kernel call may run (reference or fast, threads).

#include <cstdint>

#include "pixel_formats.h"
#include "simd.h"

namespace torv_ipl_impl {

// Rows are contiguous: row y starts rowBytes * y bytes after data, rowBytes being the storage
// of one row's pixels (packed rows start on a byte, or group, boundary).
struct ImageView {
    const FormatInfo* info = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t rowBytes = 0;
    std::uint8_t* data = nullptr;

    std::uint8_t* Row(std::uint32_t y) const { return data + rowBytes * y; }
    std::uint64_t Bytes() const { return rowBytes * height; }
};

struct Exec {
    // The scalar reference: plain per-pixel code on the calling thread. It defines the results
    // the fast kernels must reproduce bit for bit.
    bool reference = false;
    // Threads to use for one call, the calling thread included; 0 means the pool's size.
    unsigned threads = 0;
    // The widest vector instructions to use (never beyond what the machine has); lets tests run
    // the narrower and the portable kernels on machines with wider units.
    SimdLevel simd = SimdLevel::Avx512;
};

}  // namespace torv_ipl_impl
