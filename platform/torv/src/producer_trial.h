#pragma once
// Whether a producer file may be loaded into this process. The file's structure is checked
// first; then, since no check of a file's structure can tell what its own code does, a
// short-lived helper process loads it and makes the calls this process makes first (GCInitLib,
// TLOpen, TLClose, GCCloseLib). A file is tried once in a process's life, and again only once
// it has changed (by device, file number, size, modification and change times); nothing is
// kept on disk. Trials of different files run side by side, each with its own limit counted
// from its own helper's start.

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace torv_impl {

struct FileVerdict {
    std::string problem;      // empty when the file may be loaded; otherwise why not
    bool toldBefore = false;  // the problem was handed out before: it is not to be reported again
};

// Whether the producer at path (resolved, a regular file) may be loaded. opened is what fstat
// gave for the caller's open descriptor of the file, which the caller keeps open until it has
// loaded the file (so the file number cannot go to another file): the helper refuses a file
// that is not that one, before or after its trial. A trial that decided nothing (its helper
// could not start) is a problem for this load only. May be called from several threads at once.
FileVerdict ProducerFileProblem(const std::string& path, const struct stat& opened);

// Whether two looks at a file saw the same file with the same content: device, file number,
// size, and modification and change times (a write in place moves the change time, which no
// one can set back).
bool SameFile(const struct stat& a, const struct stat& b);

// The helper executable's file name; it lies beside the file that holds the SDK.
constexpr const char kProducerTrialHelper[] = "vyn_torv_producer_trial";

// How long a trial may take before it counts as hanging, in milliseconds: 20000 unless this
// environment variable holds a number from 1 to 600000 (tests of hanging files shorten it).
constexpr const char kProducerTrialLimitVariable[] = "TORV_PRODUCER_TRIAL_LIMIT_MS";
// How long a trial's helper may take, from its start.
std::chrono::milliseconds TrialLimit();

}  // namespace torv_impl
