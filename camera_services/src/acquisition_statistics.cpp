#include "torv_common/acquisition_statistics.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace torv_common {

void AcquisitionStatistics::addException(std::exception_ptr e) {
    exceptions.push_back(std::move(e));
    while (exceptions.size() > kMaxExceptions) {
        exceptions.pop_front();
    }
}

AcquisitionTracker::AcquisitionTracker(uint64_t window, ClockFunction clock)
    : window(window), clock(std::move(clock)) {}

uint64_t AcquisitionTracker::TrackFrame() {
    const Clock::time_point now = clock();
    std::lock_guard<std::mutex> lock(mutex);
    ++frames;
    timeStamps.push_back(now);
    while (timeStamps.size() > window) {
        timeStamps.pop_front();
    }
    fps = ComputeFps();
    return frames;
}

double AcquisitionTracker::GetFps() const {
    const Clock::time_point now = clock();
    std::lock_guard<std::mutex> lock(mutex);
    if (timeStamps.size() < 2) {
        return fps;
    }
    // A rate over time: once no frame has come for a second (or for twice the latest interval,
    // for a camera slower than that) there is none. The latest interval, not the mean, so a
    // camera that has just slowed down keeps its rate shown between its frames.
    const Clock::duration interval = timeStamps.back() - timeStamps[timeStamps.size() - 2];
    const Clock::duration quiet = std::max<Clock::duration>(std::chrono::seconds(1), 2 * interval);
    return now - timeStamps.back() > quiet ? 0.0 : fps;
}

uint64_t AcquisitionTracker::GetFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
}

void AcquisitionTracker::Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    frames = 0;
    timeStamps.clear();
    fps = 0.0;
}

void AcquisitionTracker::UpdateStatistics() { fps = ComputeFps(); }

double AcquisitionTracker::ComputeFps() const {
    if (timeStamps.size() < 2) {
        return 0.0;
    }
    const auto spanNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(timeStamps.back() - timeStamps.front()).count();
    const long double intervals = static_cast<long double>(timeStamps.size() - 1);
    if (spanNs == 0) {
        // Frames stamped at the same instant: an unbounded rate, as the division gives.
        return std::numeric_limits<double>::infinity();
    }
    const long double spanMs = static_cast<long double>(spanNs) / 1000000.0L;
    return static_cast<double>(intervals * 1000.0L / spanMs);
}

AcquisitionException::AcquisitionException() : std::runtime_error("Exception in acquisition thread.") {}

}  // namespace torv_common
