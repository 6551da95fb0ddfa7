#pragma once
// How acquisition goes: running totals with the last exceptions of the acquisition thread,
// a frame-rate tracker over the last time stamps, and the error that tells a consumer that the
// thread recorded exceptions.

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace torv_common {

// A plain value: the engine changes and copies it under its own lock.
struct AcquisitionStatistics {
    // How many exceptions are kept; older ones are dropped first.
    static constexpr std::size_t kMaxExceptions = 20;

    // Buffers the acquisition thread took from the stream and counted.
    uint64_t acquiredFrames = 0;
    // Of these, buffers that reported an image.
    uint64_t framesWithImage = 0;
    // Of these, buffers that reported themselves incomplete.
    uint64_t incompleteFrames = 0;
    // Of these, buffers whose FrameID was not the previous FrameID + 1.
    uint64_t frameIdGaps = 0;
    // Buffers handed out to consumers.
    uint64_t deliveredFrames = 0;
    // The data stream's own underrun total, as read with the last acquired buffer.
    uint64_t underrunFrames = 0;
    // Exceptions caught in the acquisition thread since a consumer was last told about them.
    uint64_t acquisitionErrors = 0;
    // The last exceptions caught in the acquisition thread, oldest first.
    std::deque<std::exception_ptr> exceptions;
    double acquiredFps = 0.0;
    double deliveredFps = 0.0;

    // Appends e; keeps only the newest kMaxExceptions.
    void addException(std::exception_ptr e);
};

// Frames per second over the time stamps of the last frames.
class AcquisitionTracker {
public:
    // Monotonic, so a wall clock set backwards cannot make a rate negative.
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;

    // Holds at most window stamps; clock is read once per tracked frame and per rate asked for.
    explicit AcquisitionTracker(uint64_t window, ClockFunction clock = &Clock::now);

    // Records one frame now; returns the number of frames tracked since construction or Reset.
    uint64_t TrackFrame();
    // The rate computed at the last tracked frame; 0 until two frames are held, and 0 once no
    // frame has come for a second, or for twice the interval between the last two frames when
    // that is longer.
    double GetFps() const;
    uint64_t GetFrames() const;
    // No frames, no stamps, rate 0.
    void Reset();
    // Recomputes the rate from the stamps held. Takes no lock: only for an owner that knows no
    // other thread tracks meanwhile.
    void UpdateStatistics();

private:
    double ComputeFps() const;

    const uint64_t window;
    const ClockFunction clock;
    std::deque<Clock::time_point> timeStamps;
    uint64_t frames = 0;
    double fps = 0.0;
    mutable std::mutex mutex;
};

// Thrown by the engine's NextBuffer when its thread recorded exceptions; the exceptions
// themselves are in the statistics.
class AcquisitionException : public std::runtime_error {
public:
    AcquisitionException();
};

}  // namespace torv_common
