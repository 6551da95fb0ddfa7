#include "thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace torv_ipl_impl {
namespace {

// Below this much output a call is not worth waking other threads for.
constexpr std::uint64_t kMinParallelBytes = 512 * 1024;
// Bands of about this much output: small enough that a thread the system preempts holds up
// little of the call, large enough that taking a band costs nothing next to doing it.
constexpr std::uint64_t kBandBytes = 1024 * 1024;
// How long a thread keeps looking for work before it sleeps. Waking a sleeping thread costs
// tens of microseconds, more than a band of a small image; calls that follow each other (the
// frames of a stream, the steps of one display update) find the pool awake.
constexpr std::chrono::microseconds kSpin{100};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until ready() or kSpin has passed; returns ready(). After the first few rounds each
// round gives the core away, so that on a busy machine a spinning thread does not keep a
// working one (of this pool or another program) from running.
template <typename Ready>
bool SpinFor(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            return true;
        }
        if (i < 64) {
            CpuRelax();
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return ready();
        }
        std::this_thread::yield();
    }
}

struct Job {
    std::function<void(std::size_t)> task;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::exception_ptr failure;  // guarded by mutex
    std::mutex mutex;
    std::condition_variable allDone;

    // Takes bands until none is left; returns once this thread has no more work.
    void Work() {
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) {
                return;
            }
            try {
                task(index);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
            }
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                // Under the mutex, so that a caller between its check and its wait gets the call.
                std::lock_guard<std::mutex> lock(mutex);
                allDone.notify_all();
            }
        }
    }

    bool Done() const { return finished.load(std::memory_order_acquire) == count; }

    void Wait() {
        if (SpinFor([this] { return Done(); })) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        allDone.wait(lock, [this] { return Done(); });
    }
};

class Pool {
public:
    static Pool& Instance() {
        // Never destroyed: workers may still be parked while the process exits.
        static Pool* pool = new Pool(DefaultThreadCount() - 1);
        return *pool;
    }

    unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

    void Run(const std::shared_ptr<Job>& job, unsigned helpers) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (unsigned i = 0; i < helpers; ++i) {
                queue_.push_back(job);
            }
            queued_.store(queue_.size(), std::memory_order_release);
        }
        // Spinning workers take the bands without being woken; the notification reaches only
        // those already asleep.
        if (helpers == 1) {
            wake_.notify_one();
        } else if (helpers > 1) {
            wake_.notify_all();
        }
        job->Work();
        job->Wait();
    }

private:
    explicit Pool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { Loop(); });
            threads_.back().detach();
        }
    }

    void Loop() {
        for (;;) {
            SpinFor([this] { return queued_.load(std::memory_order_acquire) != 0; });
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
                queued_.store(queue_.size(), std::memory_order_release);
            }
            job->Work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::atomic<std::size_t> queued_{0};  // queue_.size(), for spinning without the lock
    std::vector<std::thread> threads_;
};

}  // namespace

unsigned DefaultThreadCount() {
    static const unsigned count = [] {
        if (const char* text = std::getenv("TORV_IPL_THREADS")) {
            const long value = std::strtol(text, nullptr, 10);
            if (value >= 1 && value <= 64) {
                return static_cast<unsigned>(value);
            }
        }
        const unsigned hardware = std::thread::hardware_concurrency();
        return std::max(1u, std::min(hardware, 8u));
    }();
    return count;
}

void ParallelRows(const Exec& exec, std::uint32_t rows, std::uint64_t bytesPerRow,
                  const std::function<void(std::uint32_t, std::uint32_t)>& body) {
    Pool& pool = Pool::Instance();
    unsigned threads = exec.threads == 0 ? pool.Workers() + 1 : std::min(exec.threads, pool.Workers() + 1);
    if (exec.reference) {
        threads = 1;
    }
    const std::uint64_t total = bytesPerRow * rows;
    if (threads <= 1 || rows < 2 * threads || total < kMinParallelBytes) {
        if (rows > 0) {
            body(0, rows);
        }
        return;
    }
    // At least four bands per thread even out threads that start late or are preempted.
    const std::uint64_t bySize = total / kBandBytes;
    const auto bands =
        static_cast<std::size_t>(std::min<std::uint64_t>(rows, std::max<std::uint64_t>(4 * threads, bySize)));
    auto job = std::make_shared<Job>();
    job->count = bands;
    job->task = [&body, rows, bands](std::size_t index) {
        const auto first = static_cast<std::uint32_t>(std::uint64_t(rows) * index / bands);
        const auto last = static_cast<std::uint32_t>(std::uint64_t(rows) * (index + 1) / bands);
        if (first < last) {
            body(first, last);
        }
    };
    pool.Run(job, static_cast<unsigned>(std::min<std::size_t>(threads - 1, bands - 1)));
    if (job->failure) {
        std::rethrow_exception(job->failure);
    }
}

}  // namespace torv_ipl_impl
