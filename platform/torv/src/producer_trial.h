#pragma once
// Whether a producer file may be loaded into this process. The file's structure is checked
// first; then, since no check of a file's structure can tell what its own code does while it
// is loaded, a short-lived helper process loads it and decides. The helper is started with
// posix_spawn: a fork of a process with threads is not safe. The trial's verdict is kept per
// file (path, size, modification time and file number) in this process and in a store in the
// user's cache folder, so each file is tried once while it stays the same, across runs too.

#include <sys/stat.h>

#include <string>

namespace torv_impl {

// Empty when the producer at path (resolved, a regular file described by info) may be loaded;
// otherwise why not.
std::string ProducerFileProblem(const std::string& path, const struct stat& info);

// The helper executable's file name; it lies beside the SDK library.
constexpr const char kProducerTrialHelper[] = "vyn_torv_producer_trial";

}  // namespace torv_impl
