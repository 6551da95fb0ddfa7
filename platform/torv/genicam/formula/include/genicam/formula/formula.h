#pragma once
// The formula language of SwissKnife, IntSwissKnife, Converter and IntConverter nodes.
// A formula text is parsed once into an immutable Formula; evaluating it walks a compact
// postfix program without allocating, asking a Resolver for each variable's value.
//
// Grammar, lowest precedence first (binary operators left-associative unless noted):
//   c ? a : b (right) | || | && | bitwise | | ^ | & | = <> | < <= > >= | << >> | + - |
//   * / % | unary - + ~ ! | ** (right; -2**2 is -4, 2**-1 is allowed) |
//   ( ) , numbers, PI, E, variables, functions.
// Functions (names case-insensitive): SGN NEG ATAN COS SIN TAN ABS EXP LN LG SQRT TRUNC
// FLOOR CEIL ROUND(x[, digits]) ASIN ACOS.
// Numbers: decimal and 0x hexadecimal integers (hex up to 16 digits, wrapping to a negative
// value from 0x8000000000000000 on; a decimal integer above the int64 range is read as a
// floating literal), floating literals (1.5, .5, 5., 2e3, 1.5E-3). PI and E (in capitals)
// are floating constants.
// Variables: a letter or '_' followed by letters, digits, '_' and '.', e.g. "VAR.Entry";
// the whole dotted name is one variable, its meaning is the resolver's.
// Integer evaluation of a formula whose operands are all integers is exact 64-bit two's
// complement: + - * ** wrap, / truncates, % takes the dividend's sign, >> is arithmetic, a
// shift by 64 or more moves every bit out, a negative count shifts the other way. A formula
// holding a floating literal, PI, E or a real-valued function (EXP LN LG SQRT SIN COS TAN
// ASIN ACOS ATAN) is evaluated in double precision even as an integer formula, its result
// rounded to the nearest integer (halves away from zero), so "0.1 * X" scales instead of
// reading 0. Float evaluation is IEEE double; bitwise operators and shifts truncate their
// operands to 64-bit integers. && || and ?: evaluate only what they need.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace genicam::formula {

// Why a formula could not be parsed or evaluated.
enum class ErrorKind {
    Syntax,          // invalid formula text
    TooLong,         // text longer than kMaxFormulaLength
    TooDeep,         // nesting deeper than kMaxNesting
    DivisionByZero,  // / or % by zero (ROUND digits and ** are not divisions)
    UnknownVariable, // a resolver does not know a variable
    Domain           // value outside an operation's domain (SQRT(-1), NaN to integer, ...)
};

// Caps that keep hostile descriptions from exhausting time or stack.
inline constexpr std::size_t kMaxFormulaLength = 65536;
inline constexpr std::size_t kMaxNesting = 128;

// A parse or evaluation failure; what() reads "<reason> at position <n>".
class FormulaError : public std::runtime_error {
public:
    FormulaError(ErrorKind kind, std::size_t position, const std::string& reason);
    // The failure's category.
    ErrorKind Kind() const noexcept { return kind_; }
    // Zero-based character offset in the formula text where the failure was found.
    std::size_t Position() const noexcept { return position_; }
    // The reason without the position.
    const std::string& Reason() const noexcept { return reason_; }

private:
    ErrorKind kind_;
    std::size_t position_;
    std::string reason_;
};

// A failure of one evaluation (division by zero, unknown variable, domain); the formula
// itself stays valid.
class EvaluationError : public FormulaError {
public:
    using FormulaError::FormulaError;
};

// Supplies variable values during evaluation. index is the variable's position in
// Formula::Variables(), so a caller can bind names to nodes once and look up by index.
// Implementations may throw; their exceptions reach the caller of Evaluate* unchanged.
// Throw UnknownVariableError for a name the resolver does not know.
class Resolver {
public:
    virtual ~Resolver() = default;
    // The variable's value for an integer evaluation.
    virtual std::int64_t IntegerValue(std::size_t index, const std::string& name) const = 0;
    // The variable's value for a float evaluation.
    virtual double FloatValue(std::size_t index, const std::string& name) const = 0;
};

// Builds the EvaluationError a resolver throws for a variable it does not know.
EvaluationError UnknownVariableError(const std::string& name);

// A parsed formula: immutable, cheap to copy (shared program), safe to evaluate from
// several threads at once.
class Formula {
public:
    // Parses text; throws FormulaError (Syntax, TooLong or TooDeep) on invalid input.
    static Formula Parse(std::string_view text);

    // The text the formula was parsed from.
    const std::string& Text() const noexcept;
    // Variable names used, each once, in order of first appearance.
    const std::vector<std::string>& Variables() const noexcept;

    // Evaluates with 64-bit integer semantics; throws EvaluationError or what resolver throws.
    std::int64_t EvaluateInteger(const Resolver& resolver) const;
    // Evaluates with double semantics; throws EvaluationError or what resolver throws.
    double EvaluateFloat(const Resolver& resolver) const;

    // Evaluates without a resolver; reaching any variable throws UnknownVariable.
    std::int64_t EvaluateInteger() const;
    double EvaluateFloat() const;

    struct Program;

private:
    explicit Formula(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
    std::shared_ptr<const Program> program_;
};

}  // namespace genicam::formula
