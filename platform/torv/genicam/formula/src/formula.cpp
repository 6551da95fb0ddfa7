#include "genicam/formula/formula.h"

#include "evaluator.h"
#include "program.h"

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
    return formula::EvaluateInteger(*program_, resolver);
}

double Formula::EvaluateFloat(const Resolver& resolver) const { return formula::EvaluateFloat(*program_, resolver); }

std::int64_t Formula::EvaluateInteger() const { return EvaluateInteger(NoVariables()); }

double Formula::EvaluateFloat() const { return EvaluateFloat(NoVariables()); }

}  // namespace genicam::formula
