#pragma once
// A small pool of worker threads that splits image rows into bands. The calling thread works
// on its own call too, so concurrent calls from many threads never wait idle or deadlock.

#include <cstdint>
#include <functional>

#include "image_view.h"

namespace torv_ipl_impl {

// Threads of the pool plus the caller: TORV_IPL_THREADS if set (1 to 64), else the hardware
// threads, at most 8.
unsigned DefaultThreadCount();

// Runs body(first, last) over [0, rows) in bands; small jobs and single-thread policies run
// on the caller only. Rethrows the first exception a band threw, after every band ended.
void ParallelRows(const Exec& exec, std::uint32_t rows, std::uint64_t bytesPerRow,
                  const std::function<void(std::uint32_t, std::uint32_t)>& body);

}  // namespace torv_ipl_impl
