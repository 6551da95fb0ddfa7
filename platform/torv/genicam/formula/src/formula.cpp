#include "genicam/formula/formula.h"

#include "evaluator.h"
#include "program.h"

#include <cmath>

namespace genicam::formula {
namespace {

std::string Describe(std::size_t position, const std::string& reason) {
    if (position == std::string::npos) return reason;
    return reason + " at position " + std::to_string(position);
}

// Answers every variable with "unknown", for formulas evaluated without a resolver.
class NoVariables final : public Resolver {
public:
    std::int64_t IntegerValue(std::size_t, const std::string& name) const override {
        throw UnknownVariableError(name);
    }
    double FloatValue(std::size_t, const std::string& name) const override { throw UnknownVariableError(name); }
};

}  // namespace

FormulaError::FormulaError(ErrorKind kind, std::size_t position, const std::string& reason)
    : std::runtime_error(Describe(position, reason)), kind_(kind), position_(position), reason_(reason) {}

EvaluationError UnknownVariableError(const std::string& name) {
    // No position: the evaluator fills in where the variable was written.
    return EvaluationError(ErrorKind::UnknownVariable, std::string::npos, "unknown variable '" + name + "'");
}

Formula Formula::Parse(std::string_view text) { return Formula(std::make_shared<const Program>(Compile(text))); }

const std::string& Formula::Text() const noexcept { return program_->text; }

const std::vector<std::string>& Formula::Variables() const noexcept { return program_->variables; }

std::int64_t Formula::EvaluateInteger(const Resolver& resolver) const {
    if (!program_->mixed) return formula::EvaluateInteger(*program_, resolver);
    // Floating operands: the whole formula in double precision, the result rounded.
    const double value = std::round(formula::EvaluateFloat(*program_, resolver));
    constexpr double kTwoPow63 = 9223372036854775808.0;
    if (std::isnan(value)) throw EvaluationError(ErrorKind::Domain, 0, "not a number where an integer is needed");
    if (!(value < kTwoPow63 && value >= -kTwoPow63))
        throw EvaluationError(ErrorKind::Domain, 0, "result outside the 64-bit integer range");
    return static_cast<std::int64_t>(value);
}

double Formula::EvaluateFloat(const Resolver& resolver) const { return formula::EvaluateFloat(*program_, resolver); }

std::int64_t Formula::EvaluateInteger() const { return EvaluateInteger(NoVariables()); }

double Formula::EvaluateFloat() const { return EvaluateFloat(NoVariables()); }

}  // namespace genicam::formula
