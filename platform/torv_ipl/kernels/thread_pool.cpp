#include "thread_pool.h"

#include <algorithm>
#include <atomic>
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

struct Job {
    std::function<void(std::size_t)> task;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0;  // guarded by mutex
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
            std::exception_ptr error;
            try {
                task(index);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (error && !failure) {
                failure = error;
            }
            if (++finished == count) {
                allDone.notify_all();
            }
        }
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
        }
        if (helpers == 1) {
            wake_.notify_one();
        } else if (helpers > 1) {
            wake_.notify_all();
        }
        job->Work();
        std::unique_lock<std::mutex> lock(job->mutex);
        job->allDone.wait(lock, [&] { return job->finished == job->count; });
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
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job->Work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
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
    // A few bands per thread even out threads that start late.
    const std::size_t bands = std::min<std::size_t>(rows, threads * 3);
    auto job = std::make_shared<Job>();
    job->count = bands;
    job->task = [&body, rows, bands](std::size_t index) {
        const auto first = static_cast<std::uint32_t>(std::uint64_t(rows) * index / bands);
        const auto last = static_cast<std::uint32_t>(std::uint64_t(rows) * (index + 1) / bands);
        if (first < last) {
            body(first, last);
        }
    };
    pool.Run(job, threads - 1);
    if (job->failure) {
        std::rethrow_exception(job->failure);
    }
}

}  // namespace torv_ipl_impl
