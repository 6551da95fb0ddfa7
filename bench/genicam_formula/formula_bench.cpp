// One evaluation of typical SwissKnife / Converter formulas, and parsing one.

#include "genicam/formula/formula.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using genicam::formula::Formula;

// Answers by index from fixed arrays, as an engine with pre-bound nodes would.
class ArrayResolver final : public genicam::formula::Resolver {
public:
    // The modulo lets a formula with more than four variables run on four values: index 5 reads
    // entry 1, which is 2. The name is ignored, so no string lookup enters the timing.
    std::int64_t IntegerValue(std::size_t index, const std::string&) const override { return kIntegers[index % 4]; }
    double FloatValue(std::size_t index, const std::string&) const override { return kReals[index % 4]; }

private:
    // Both tables hold only positive numbers, so SQRT(GAIN) has a valid argument whichever index
    // GAIN receives.
    static constexpr std::int64_t kIntegers[4] = {0x12345678, 2, 640, 3};
    static constexpr double kReals[4] = {12.5, 2.0, 640.0, 1.5};
};

// A single = compares here, and shifts group from the left: a SHIFT of 3 gives 24, then 12.
const char* const kIntegerFormula = "(REG & 0xFFFF) * 4 + (SEL = 2 ? OFFSET : 0) - (SHIFT << 3 >> 1)";
const char* const kFloatFormula = "ROUND(EXPOSURE * 1000 / 3, 2) + SQRT(GAIN) * (OFFSET > 100 ? 1.5 : 0.5) - SHIFT";

void BM_FormulaEvaluateInteger(benchmark::State& state) {
    // Parsing stays outside the loop, so only evaluation is timed. BM_FormulaParse measures the
    // parsing by itself.
    const Formula formula = Formula::Parse(kIntegerFormula);
    const ArrayResolver resolver;
    for (auto _ : state) benchmark::DoNotOptimize(formula.EvaluateInteger(resolver));
}
BENCHMARK(BM_FormulaEvaluateInteger);

void BM_FormulaEvaluateFloat(benchmark::State& state) {
    const Formula formula = Formula::Parse(kFloatFormula);
    const ArrayResolver resolver;
    for (auto _ : state) benchmark::DoNotOptimize(formula.EvaluateFloat(resolver));
}
BENCHMARK(BM_FormulaEvaluateFloat);

void BM_FormulaParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Formula::Parse(kFloatFormula));
}
BENCHMARK(BM_FormulaParse);

}  // namespace

BENCHMARK_MAIN();
