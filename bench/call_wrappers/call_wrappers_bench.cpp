// Cost of the call wrappers on the success path (which must add no allocation and no SDK call
// beyond the wrapped one) and of a failure mapped through the SDK's real last error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "torv/torv.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace {

std::atomic<long long> gAllocations{0};

// Reports heap allocations per iteration next to the timing.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(gAllocations.load()) {}
    ~AllocationCounter() {
        state_.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(gAllocations.load() - start_),
                                                            benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    long long start_;
};

}  // namespace

// The replacements below pair malloc with free; GCC sees new paired with free once they inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace torv::core;

void DirectStdFunctionCall(benchmark::State& state) {
    const std::function<int()> call = [] { return 0; };
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(call());
    }
}
BENCHMARK(DirectStdFunctionCall);

void StatusCallSuccess(benchmark::State& state) {
    const std::function<int()> call = [] { return 0; };
    AllocationCounter allocations(state);
    for (auto _ : state) {
        ExecuteCInterfaceFunction(call);
    }
}
BENCHMARK(StatusCallSuccess);

void NumericQuerySuccess(benchmark::State& state) {
    const std::function<int(size_t*)> query = [](size_t* value) {
        *value = 42;
        return 0;
    };
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QueryNumericFromCInterfaceFunction(query));
    }
}
BENCHMARK(NumericQuerySuccess);

void BooleanQueryOnTheSdk(benchmark::State& state) {
    const std::function<int(TORV_BOOL8*)> query = TORV_Library_IsInitialized;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QueryNumericFromCInterfaceFunction(query));
    }
}
BENCHMARK(BooleanQueryOnTheSdk);

// A text of state.range(0) characters, one allocation expected per read (the result itself).
void TextQuery(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'k');
    const std::function<int(char*, size_t*)> query = [&text](char* buffer, size_t* size) {
        if (buffer == nullptr) {
            *size = text.size() + 1;
        } else {
            std::memcpy(buffer, text.c_str(), text.size() + 1);
        }
        return 0;
    };
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QueryStringFromCInterfaceFunction(query));
    }
}
BENCHMARK(TextQuery)->Arg(8)->Arg(64)->Arg(1024);

// A failed SDK call: two last-error queries, the message and the exception.
void FailureMappedFromTheSdk(benchmark::State& state) {
    const std::function<int()> call = [] { return TORV_Library_IsInitialized(nullptr); };
    AllocationCounter allocations(state);
    for (auto _ : state) {
        try {
            ExecuteCInterfaceFunction(call);
        } catch (const InvalidArgumentException& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(FailureMappedFromTheSdk);

}  // namespace

BENCHMARK_MAIN();
