/*
 * Checks the rules of the formula parser and evaluator on one fuzzed text. A refused text must
 * give a parse kind of error at a position within or just after it; an accepted one must keep its
 * text, list each variable once, and evaluate twice to the same outcome, first as integer and then
 * as float. Variable values come from fixed tables, picked by the first input byte, so a failing
 * input can be replayed exactly.
 */
#include "formula_fuzz_entry.h"

#include "genicam/formula/formula.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

namespace kelvane::fuzz {
namespace {

using genicam::formula::ErrorKind;
using genicam::formula::EvaluationError;
using genicam::formula::Formula;
using genicam::formula::FormulaError;

// Holds both ends of the int64 range and -1, since the lowest value divided by -1 has no int64
// result.
constexpr std::int64_t kIntegers[] = {
    0, 1, -1, 2, 63, 64, -64, 1000, 0x7fffffff, std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::min(),
};
// 3.0e18 still fits an int64 and 1e19 does not, so conversions meet both cases.
constexpr double kReals[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 1e300, -1e-300, 3.0e18, 1e19,
    std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
};

// Values picked by variable index and a seed from the input; names starting with 'U'
// are unknown, to exercise that error path as well.
class SeededResolver final : public genicam::formula::Resolver {
public:
    explicit SeededResolver(std::size_t seed) : seed_(seed) {}
    std::int64_t IntegerValue(std::size_t index, const std::string& name) const override {
        if (!name.empty() && name[0] == 'U') throw genicam::formula::UnknownVariableError(name);
        // With 11 values, index 3 and seed 10 give 13 % 11 = 2, which picks -1.
        return kIntegers[(index + seed_) % std::size(kIntegers)];
    }
    double FloatValue(std::size_t index, const std::string& name) const override {
        if (!name.empty() && name[0] == 'U') throw genicam::formula::UnknownVariableError(name);
        return kReals[(index + seed_) % std::size(kReals)];
    }

private:
    std::size_t seed_;
};

bool IsEvaluationKind(ErrorKind kind) {
    return kind == ErrorKind::DivisionByZero || kind == ErrorKind::UnknownVariable || kind == ErrorKind::Domain;
}

// The outcome of one evaluation, comparable between runs.
struct Outcome {
    bool failed = false;
    ErrorKind kind = ErrorKind::Syntax;
    std::size_t position = 0;
    // Comparing the raw bits lets a NaN result equal itself, which == on doubles would not, and
    // tells 0.0 from -0.0.
    std::uint64_t bits = 0;

    bool operator==(const Outcome& o) const {
        return failed == o.failed && kind == o.kind && position == o.position && bits == o.bits;
    }
};

template <typename Evaluate>
std::string Check(const char* mode, std::size_t textSize, Evaluate evaluate) {
    Outcome outcomes[2];
    for (Outcome& outcome : outcomes) {
        try {
            const auto value = evaluate();
            // The value must be no larger than the 8 bytes of bits. When evaluate throws, this
            // line is not reached and bits stays 0.
            std::memcpy(&outcome.bits, &value, sizeof value);
        } catch (const EvaluationError& e) {
            outcome.failed = true;
            outcome.kind = e.Kind();
            outcome.position = e.Position();
            if (!IsEvaluationKind(e.Kind())) return std::string(mode) + ": parse error kind from evaluation";
            if (e.Position() >= textSize) return std::string(mode) + ": error position outside the text";
        }
    }
    if (!(outcomes[0] == outcomes[1])) return std::string(mode) + ": two evaluations differ";
    return {};
}

}  // namespace

std::string FuzzFormulaOnce(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t seed = size == 0 ? 0 : data[0];

    std::optional<Formula> formula;
    try {
        formula = Formula::Parse(text);
    } catch (const EvaluationError&) {
        return "parse threw an evaluation error";
    } catch (const FormulaError& e) {
        if (IsEvaluationKind(e.Kind())) return "parse error of an evaluation kind";
        // A position equal to size is allowed, for a text that ends too early: with 3 bytes, 3
        // passes here, while Check refuses it for an evaluation error.
        if (e.Position() > size) return "parse error position outside the text";
        return {};
    }

    if (formula->Text() != text) return "text not kept";
    std::set<std::string> names;
    for (const std::string& name : formula->Variables()) {
        if (name.empty() || text.find(name) == std::string_view::npos) return "variable not in the text";
        if (!names.insert(name).second) return "variable listed twice";
    }

    const SeededResolver resolver(seed);
    std::string problem = Check("integer", size, [&] { return formula->EvaluateInteger(resolver); });
    if (problem.empty()) problem = Check("float", size, [&] { return formula->EvaluateFloat(resolver); });
    return problem;
}

}  // namespace kelvane::fuzz
