#include "allocation_counter.h"
#include "genicam/formula/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace genicam::formula {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr double kPi = 3.14159265358979323846;

// Values by name, with a count of how often each was asked for.
class TableResolver : public Resolver {
public:
    struct Entry {
        std::int64_t integer;
        double real;
    };
    explicit TableResolver(std::map<std::string, Entry> values) : values_(std::move(values)) {}

    std::int64_t IntegerValue(std::size_t index, const std::string& name) const override {
        return Find(index, name).integer;
    }
    double FloatValue(std::size_t index, const std::string& name) const override { return Find(index, name).real; }

    int Calls(const std::string& name) const {
        const auto it = calls_.find(name);
        return it == calls_.end() ? 0 : it->second;
    }
    // The index each name was asked for with (the last one).
    mutable std::map<std::string, std::size_t> indexes;

private:
    const Entry& Find(std::size_t index, const std::string& name) const {
        ++calls_[name];
        indexes[name] = index;
        const auto it = values_.find(name);
        if (it == values_.end()) throw UnknownVariableError(name);
        return it->second;
    }

    std::map<std::string, Entry> values_;
    mutable std::map<std::string, int> calls_;
};

std::int64_t Int(const std::string& text) { return Formula::Parse(text).EvaluateInteger(); }
double Float(const std::string& text) { return Formula::Parse(text).EvaluateFloat(); }

struct IntCase {
    const char* text;
    std::int64_t expected;
};

TEST(FormulaIntegerTest, OperatorsFunctionsAndLiterals) {
    const IntCase cases[] = {
        // Literals
        {"42", 42},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"0x8000000000000000", kMin},
        {"9223372036854775807", kMax},
        {" \t1\n+\r2 ", 3},
        {"2.9", 3},
        {"-2.9", -3},
        {".5e1", 5},
        {"1E+2", 100},
        {"25e-1", 3},
        {"PI", 3},
        {"E", 3},
        // Arithmetic: truncating division, remainder with the dividend's sign
        {"7 + 3", 10},
        {"7 - 10", -3},
        {"6 * 7", 42},
        {"7 / 2", 3},
        {"-7 / 2", -3},
        {"7 % 3", 1},
        {"-7 % 3", -1},
        {"7 % -3", 1},
        {"+5", 5},
        // Power
        {"2 ** 10", 1024},
        {"(-2) ** 3", -8},
        {"3 ** 0", 1},
        {"0 ** 0", 1},
        {"2 ** -1", 0},
        {"1 ** -5", 1},
        {"(-1) ** -3", -1},
        {"(-1) ** -4", 1},
        {"2 ** 63", kMin},
        {"2 ** 64", 0},
        {"3 ** 0x7FFFFFFFFFFFFFFF", -6148914691236517205},  // wraps, finishes at once
        // Wrapping without undefined behaviour
        {"9223372036854775807 + 1", kMin},
        {"0x8000000000000000 - 1", kMax},
        {"0x8000000000000000 * -1", kMin},
        {"0x8000000000000000 / -1", kMin},
        {"0x8000000000000000 % -1", 0},
        {"-0x8000000000000000", kMin},
        {"ABS(0x8000000000000000)", kMin},
        // Bitwise
        {"12 & 10", 8},
        {"12 | 10", 14},
        {"12 ^ 10", 6},
        {"~0", -1},
        {"~5", -6},
        // Shifts: arithmetic right shift, counts beyond 63 move everything out,
        // negative counts shift the other way
        {"1 << 4", 16},
        {"1 << 63", kMin},
        {"1 << 64", 0},
        {"1 << 0x7FFFFFFFFFFFFFFF", 0},
        {"256 >> 4", 16},
        {"-16 >> 2", -4},
        {"-1 >> 63", -1},
        {"-1 >> 64", -1},
        {"5 >> 64", 0},
        {"16 << -2", 4},
        {"16 >> -2", 64},
        {"-8 << -100", -1},
        {"3 >> -100", 0},
        {"1 >> 0x8000000000000000", 0},
        // Comparisons are signed
        {"3 = 3", 1},
        {"3 = 4", 0},
        {"3 <> 4", 1},
        {"3 <> 3", 0},
        {"3 < 4", 1},
        {"4 < 3", 0},
        {"3 <= 3", 1},
        {"4 <= 3", 0},
        {"4 > 3", 1},
        {"3 > 3", 0},
        {"3 >= 4", 0},
        {"4 >= 4", 1},
        {"0xFFFFFFFFFFFFFFFF < 0", 1},
        // Logical operators give 0 or 1
        {"1 && 2", 1},
        {"1 && 0", 0},
        {"0 || 5", 1},
        {"0 || 0", 0},
        {"!0", 1},
        {"!7", 0},
        {"!!7", 1},
        // Conditional, right-associative
        {"1 ? 10 : 20", 10},
        {"0 ? 10 : 20", 20},
        {"0 ? 1 : 0 ? 2 : 3", 3},
        {"1 ? 0 ? 4 : 5 : 6", 5},
        {"1 + 1 ? 5 : 6", 5},
        // Functions on integers: rounding ones keep the value, real ones truncate
        {"SGN(-5)", -1},
        {"SGN(0)", 0},
        {"SGN(9)", 1},
        {"NEG(-42)", 42},
        {"NEG(5)", -5},
        {"ABS(-5)", 5},
        {"TRUNC(7)", 7},
        {"FLOOR(-7)", -7},
        {"CEIL(7)", 7},
        {"ROUND(7)", 7},
        {"ROUND(5, 3)", 5},
        {"ROUND(1249, -2)", 1200},
        {"ROUND(1250, -2)", 1300},
        {"ROUND(-1250, -2)", -1300},
        {"ROUND(-1249, -2)", -1200},
        {"ROUND(123, -30)", 0},
        // Floating literals and real-valued functions: computed in double, rounded.
        {"SQRT(17)", 4},
        {"EXP(2)", 7},
        {"LN(100)", 5},
        {"LG(1234)", 3},
        {"SIN(1)", 1},
        {"COS(0)", 1},
        {"TAN(1)", 2},
        {"ASIN(1)", 2},
        {"ACOS(-1)", 3},
        {"ATAN(1000)", 2},
        {"sqrt(16)", 4},
        {"Abs(-1)", 1},
        {"SQRT (16)", 4},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(Int(c.text), c.expected);
        } catch (const FormulaError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(FormulaIntegerTest, Precedence) {
    const IntCase cases[] = {
        {"2 + 3 * 4", 14},
        {"(2 + 3) * 4", 20},
        {"10 - 4 - 3", 3},
        {"100 / 10 / 5", 2},
        {"2 * 3 % 4", 2},
        {"2 ** 3 ** 2", 512},
        {"-2 ** 2", -4},
        {"2 ** -2 ** 2", 0},
        {"-3 * -3", 9},
        {"~1 + 1", -1},
        {"!0 + 1", 2},
        {"1 + 2 << 3", 24},
        {"1 << 2 + 1", 8},
        {"1 << 2 < 5", 1},
        {"5 > 3 = 1", 1},
        {"1 < 2 <> 0", 1},
        {"6 & 3 = 2", 0},
        {"(6 & 3) = 2", 1},
        {"1 | 2 ^ 3 & 5", 3},
        {"1 | 6 && 0", 0},
        {"1 || 0 && 0", 1},
        {"0 && 1 || 1", 1},
        {"0 || 1 ? 7 : 8", 7},
        {"-(1 ? 2 : 3)", -2},
        {"((((7))))", 7},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Int(c.text), c.expected);
    }
}

struct FloatCase {
    const char* text;
    double expected;
};

TEST(FormulaFloatTest, OperatorsFunctionsAndLiterals) {
    const FloatCase cases[] = {
        {"7 / 2", 3.5},
        {"-7 / 2", -3.5},
        {"7 % 2.5", 2.0},
        {"-7 % 3", -1.0},
        {"2 ** 0.5", std::sqrt(2.0)},
        {"2 ** -1", 0.5},
        {"1.5e3", 1500.0},
        {".25", 0.25},
        {"5.", 5.0},
        {"0x10", 16.0},
        {"0xFFFFFFFFFFFFFFFF", -1.0},
        {"9223372036854775808", 9223372036854775808.0},
        {"PI", kPi},
        {"E", std::exp(1.0)},
        {"SIN(PI / 2)", 1.0},
        {"COS(PI)", -1.0},
        {"TAN(PI / 4)", 1.0},
        {"ASIN(1)", kPi / 2},
        {"ACOS(1)", 0.0},
        {"ATAN(1)", kPi / 4},
        {"EXP(1)", std::exp(1.0)},
        {"LN(E)", 1.0},
        {"LG(100)", 2.0},
        {"SQRT(2)", std::sqrt(2.0)},
        {"ABS(-2.5)", 2.5},
        {"SGN(-0.5)", -1.0},
        {"SGN(0.25)", 1.0},
        {"SGN(0)", 0.0},
        {"NEG(2.5)", -2.5},
        {"TRUNC(-2.7)", -2.0},
        {"FLOOR(-2.2)", -3.0},
        {"CEIL(-2.7)", -2.0},
        {"CEIL(2.1)", 3.0},
        {"ROUND(2.5)", 3.0},
        {"ROUND(-2.5)", -3.0},
        {"ROUND(2.4)", 2.0},
        {"ROUND(3.14159, 2)", 3.14},
        {"ROUND(-3.14159, 3)", -3.142},
        {"ROUND(123.456, 2.9)", 123.46},
        {"ROUND(1234.5, -2)", 1200.0},
        {"ROUND(1250, -2)", 1300.0},
        {"ROUND(1e300, 400)", 1e300},
        {"ROUND(1e300, -400)", 0.0},
        // Bitwise operators and shifts work on the truncated integers
        {"6.9 & 3.2", 2.0},
        {"5.5 | 2", 7.0},
        {"7 ^ 2.9", 5.0},
        {"1.5 << 2", 4.0},
        {"-1.5 >> 1", -1.0},
        {"~0.5", -1.0},
        // Exact IEEE comparisons
        {"0.1 + 0.2 = 0.3", 0.0},
        {"0.5 + 0.25 = 0.75", 1.0},
        {"2.5 > 2", 1.0},
        {"2.5 <> 2.5", 0.0},
        {"-0.5 < 0", 1.0},
        {"0.5 && 0.25", 1.0},
        {"0.5 || 0", 1.0},
        {"!0.5", 0.0},
        {"0.0 ? 1 : 2", 2.0},
        {"1 < 2 ? 1.5 : 2.5", 1.5},
        {"-2 ** 2", -4.0},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_NEAR(Float(c.text), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
        } catch (const FormulaError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(FormulaFloatTest, OverflowGivesInfinityNotAnError) {
    EXPECT_EQ(Float("1e308 * 10"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Float("EXP(1000)"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Float("LN(0)"), -std::numeric_limits<double>::infinity());
}

TEST(FormulaVariablesTest, ListedOnceInOrderAndResolvedByIndex) {
    const Formula f = Formula::Parse("A.Entry + B * A.Entry - _x1 + B + PI - PI");
    ASSERT_EQ(f.Variables(), (std::vector<std::string>{"A.Entry", "B", "_x1"}));

    TableResolver resolver({{"A.Entry", {10, 0.5}}, {"B", {3, 0.25}}, {"_x1", {1, 2.0}}});
    // PI makes it a formula with floating operands: the float values, rounded.
    EXPECT_EQ(f.EvaluateInteger(resolver), -1);
    EXPECT_DOUBLE_EQ(f.EvaluateFloat(resolver), 0.5 + 0.25 * 0.5 - 2.0 + 0.25);
    EXPECT_EQ(resolver.indexes["A.Entry"], 0u);
    EXPECT_EQ(resolver.indexes["B"], 1u);
    EXPECT_EQ(resolver.indexes["_x1"], 2u);
}

TEST(FormulaVariablesTest, ConstantsAndFunctionNamesOnlyWhereWrittenSo) {
    // PI and E are constants only in capitals; a function name needs its parenthesis.
    EXPECT_TRUE(Formula::Parse("PI + E").Variables().empty());
    EXPECT_EQ(Formula::Parse("pi + e + PIE + SQRT + E1").Variables(),
              (std::vector<std::string>{"pi", "e", "PIE", "SQRT", "E1"}));
}

TEST(FormulaVariablesTest, ConverterStyleFormula) {
    // A converter's pair of formulas, with FROM and TO as the value being converted.
    const Formula to = Formula::Parse("(FROM * 1000 + SHIFT) / 3");
    const Formula from = Formula::Parse("TO * 3 - SHIFT");
    TableResolver resolver({{"FROM", {7, 7.0}}, {"TO", {2334, 2334.0}}, {"SHIFT", {2, 2.0}}});
    EXPECT_EQ(to.EvaluateInteger(resolver), 2334);
    EXPECT_EQ(from.EvaluateInteger(resolver), 7000);
    EXPECT_DOUBLE_EQ(to.EvaluateFloat(resolver), 7002.0 / 3);
}

TEST(FormulaIntegerTest, FloatingOperandsMakeADoublePrecisionEvaluationThatIsRounded) {
    // Converter-style scaling with a fractional factor: reading and writing back agree.
    TableResolver resolver({{"TO", {2334, 2334.0}}, {"FROM", {233, 233.0}}, {"W", {7, 7.0}}, {"F", {3, 2.5}}});
    const struct {
        const char* text;
        std::int64_t expected;
    } cases[] = {
        {"0.1 * TO", 233},            // 233.4
        {"FROM / 0.1", 2330},
        {"TO * 0.25", 584},           // 583.5: halves away from zero
        {"-TO * 0.25", -584},
        {"W / 2 * 1.0", 4},           // the whole formula in double: 3.5
        {"W / 2", 3},                 // integers only: exact, truncating
        {"SQRT(W * W + 1)", 7},
        {"F * 2", 6},                 // integers only: the variables' integer values
        {"F * 2 + 0 * PI", 5},        // in double: the variables' float values
        {"W > 3 ? 0.5 : 2", 1},
        {"0x7FFFFFFFFFFFFFFE + 1", kMax},  // integers only: beyond double precision, exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Formula::Parse(c.text).EvaluateInteger(resolver), c.expected);
    }
    // Integer-only formulas keep wrapping 64-bit arithmetic.
    EXPECT_EQ(Int("0x7FFFFFFFFFFFFFFF + 1"), kMin);
    EXPECT_EQ(Int("3 * 0x5555555555555556"), 2);
}

TEST(FormulaVariablesTest, OnlyTheNeededOperandsAreEvaluated) {
    TableResolver zero({{"X", {0, 0.0}}});
    TableResolver four({{"X", {4, 4.0}}});
    const Formula guarded = Formula::Parse("X <> 0 ? 100 / X : 0");
    EXPECT_EQ(guarded.EvaluateInteger(zero), 0);
    EXPECT_EQ(guarded.EvaluateFloat(zero), 0.0);
    EXPECT_EQ(guarded.EvaluateInteger(four), 25);

    EXPECT_EQ(Int("0 && 1 / 0"), 0);
    EXPECT_EQ(Int("1 || 1 % 0"), 1);
    EXPECT_EQ(Float("0 ? SQRT(-1) : 2"), 2.0);

    // Unneeded variables are not even read: reading one may mean a register access.
    TableResolver resolver({{"C", {1, 1.0}}, {"A", {5, 5.0}}, {"B", {6, 6.0}}, {"Y", {1, 1.0}}});
    EXPECT_EQ(Formula::Parse("C ? A : B").EvaluateInteger(resolver), 5);
    EXPECT_EQ(Formula::Parse("0 && Y").EvaluateInteger(resolver), 0);
    EXPECT_EQ(Formula::Parse("1 || Y").EvaluateInteger(resolver), 1);
    EXPECT_EQ(resolver.Calls("B"), 0);
    EXPECT_EQ(resolver.Calls("Y"), 0);
    EXPECT_EQ(resolver.Calls("A"), 1);
}

TEST(FormulaVariablesTest, UnknownVariableNamesItsPlace) {
    TableResolver resolver({{"A", {1, 1.0}}});
    try {
        Formula::Parse("A + Missing").EvaluateInteger(resolver);
        FAIL() << "no error";
    } catch (const EvaluationError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::UnknownVariable);
        EXPECT_EQ(e.Position(), 4u);
        EXPECT_EQ(std::string(e.what()), "unknown variable 'Missing' at position 4");
    }
    EXPECT_THROW(Formula::Parse("X").EvaluateFloat(), EvaluationError);
}

TEST(FormulaVariablesTest, ResolverExceptionsPassThroughUnchanged) {
    class Failing : public Resolver {
    public:
        std::int64_t IntegerValue(std::size_t, const std::string&) const override {
            throw std::logic_error("register read failed");
        }
        double FloatValue(std::size_t, const std::string&) const override { throw 7; }
    };
    const Formula f = Formula::Parse("1 + V");
    EXPECT_THROW(f.EvaluateInteger(Failing()), std::logic_error);
    EXPECT_THROW(f.EvaluateFloat(Failing()), int);
}

struct ErrorCase {
    const char* text;
    ErrorKind kind;
    std::size_t position;
};

void ExpectParseError(const std::string& text, ErrorKind kind, std::size_t position) {
    try {
        Formula::Parse(text);
        ADD_FAILURE() << "parsed";
    } catch (const EvaluationError& e) {
        ADD_FAILURE() << "evaluation error from the parser: " << e.what();
    } catch (const FormulaError& e) {
        EXPECT_EQ(e.Kind(), kind) << e.what();
        EXPECT_EQ(e.Position(), position) << e.what();
        EXPECT_FALSE(e.Reason().empty());
    }
}

TEST(FormulaParseErrorTest, InvalidTextIsRejectedWithItsPosition) {
    const ErrorCase cases[] = {
        {"", ErrorKind::Syntax, 0},
        {"   ", ErrorKind::Syntax, 3},
        {"1 +", ErrorKind::Syntax, 3},
        {"(1 + 2", ErrorKind::Syntax, 6},
        {"1 + 2)", ErrorKind::Syntax, 5},
        {"1 2", ErrorKind::Syntax, 2},
        {"()", ErrorKind::Syntax, 1},
        {"FOO(1)", ErrorKind::Syntax, 0},
        {"SQRT(1, 2)", ErrorKind::Syntax, 6},
        {"ROUND(1, 2, 3)", ErrorKind::Syntax, 10},
        {"SQRT()", ErrorKind::Syntax, 5},
        {"ROUND(1,)", ErrorKind::Syntax, 8},
        {"1 ? 2", ErrorKind::Syntax, 5},
        {"1 : 2", ErrorKind::Syntax, 2},
        {"a == b", ErrorKind::Syntax, 3},
        {"1 ! 2", ErrorKind::Syntax, 2},
        {"1 ** ", ErrorKind::Syntax, 5},
        {"1 <> <> 2", ErrorKind::Syntax, 5},
        {"0x", ErrorKind::Syntax, 0},
        {"1 + 0x1G", ErrorKind::Syntax, 4},
        {"0x10000000000000000", ErrorKind::Syntax, 0},
        {"1e", ErrorKind::Syntax, 0},
        {"1e+", ErrorKind::Syntax, 0},
        {"12abc", ErrorKind::Syntax, 0},
        {"1.2.3", ErrorKind::Syntax, 0},
        {"1e999", ErrorKind::Syntax, 0},
        {"1 $ 2", ErrorKind::Syntax, 2},
        {"1 \xff", ErrorKind::Syntax, 2},
        {"1 + \"2\"", ErrorKind::Syntax, 4},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectParseError(c.text, c.kind, c.position);
    }
    // An embedded NUL is a bad character too, not the end of the text.
    ExpectParseError(std::string("1 +\0 2", 6), ErrorKind::Syntax, 3);
}

std::string Repeat(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(FormulaParseErrorTest, LengthAndNestingAreCapped) {
    std::string longest(kMaxFormulaLength, ' ');
    longest[0] = '1';
    EXPECT_EQ(Int(longest), 1);
    ExpectParseError(longest + " ", ErrorKind::TooLong, kMaxFormulaLength);

    const std::size_t allowed = kMaxNesting - 1;  // the whole formula is one level
    EXPECT_EQ(Int(Repeat("(", allowed) + "1" + Repeat(")", allowed)), 1);
    const ErrorKind deep = ErrorKind::TooDeep;
    // Positions: where the first level too many begins.
    ExpectParseError(Repeat("(", 1000) + "1" + Repeat(")", 1000), deep, kMaxNesting);
    ExpectParseError(Repeat("-", 1000) + "1", deep, kMaxNesting - 1);
    ExpectParseError(Repeat("2**", 1000) + "2", deep, 3 * (kMaxNesting - 1) + 1);
    ExpectParseError(Repeat("1?1:", 1000) + "1", deep, 4 * (kMaxNesting - 1) + 2);
    ExpectParseError(Repeat("SQRT(", 1000) + "1" + Repeat(")", 1000), deep, 5 * kMaxNesting);
    // Shallow nesting can still pile up many pending operands.
    const std::string wide = Repeat("1|1^1&1=1<1<<1+1*(", 40) + "1" + Repeat(")", 40);
    try {
        Formula::Parse(wide);
        ADD_FAILURE() << "parsed";
    } catch (const FormulaError& e) {
        EXPECT_EQ(e.Kind(), deep) << e.what();
    }
}

TEST(FormulaEvaluationErrorTest, FailuresAreErrorsOfThatEvaluation) {
    struct Case {
        const char* text;
        bool integer;
        ErrorKind kind;
        std::size_t position;
    };
    const Case cases[] = {
        {"1 + 1 / 0", true, ErrorKind::DivisionByZero, 6},
        {"1 + 1 / 0", false, ErrorKind::DivisionByZero, 6},
        {"1 % 0", true, ErrorKind::DivisionByZero, 2},
        {"1 % (2 - 2)", false, ErrorKind::DivisionByZero, 2},
        {"0 ** -1", true, ErrorKind::DivisionByZero, 2},
        {"0 ** -1", false, ErrorKind::DivisionByZero, 2},
        {"SQRT(-1)", true, ErrorKind::Domain, 0},
        {"SQRT(-1)", false, ErrorKind::Domain, 0},
        {"LN(-1)", false, ErrorKind::Domain, 0},
        {"LG(-1)", false, ErrorKind::Domain, 0},
        {"ASIN(2)", false, ErrorKind::Domain, 0},
        {"1 + ACOS(-2)", true, ErrorKind::Domain, 4},
        {"LN(0)", true, ErrorKind::Domain, 0},
        {"EXP(50)", true, ErrorKind::Domain, 0},
        {"(-8) ** 0.5", false, ErrorKind::Domain, 5},
        {"2 + 1e30", true, ErrorKind::Domain, 0},  // the rounded result does not fit
        {"1e30 & 1", false, ErrorKind::Domain, 5},
        {"(0 * (1e308 * 1e308)) | 1", false, ErrorKind::Domain, 22},
        {"ROUND(0x7FFFFFFFFFFFFFFF, -1)", true, ErrorKind::Domain, 0},
        {"ROUND(0x8000000000000000, -1)", true, ErrorKind::Domain, 0},
        {"ROUND(1, 1e30)", false, ErrorKind::Domain, 0},
        {"X", true, ErrorKind::UnknownVariable, 0},
        {"1 + X", false, ErrorKind::UnknownVariable, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.integer ? " (integer)" : " (float)"));
        const Formula f = Formula::Parse(c.text);
        try {
            if (c.integer) f.EvaluateInteger();
            else f.EvaluateFloat();
            ADD_FAILURE() << "no error";
        } catch (const EvaluationError& e) {
            EXPECT_EQ(e.Kind(), c.kind) << e.what();
            EXPECT_EQ(e.Position(), c.position) << e.what();
        }
        // The formula stays usable after a failed evaluation.
        EXPECT_THROW(c.integer ? f.EvaluateInteger() : f.EvaluateFloat(), EvaluationError);
    }
}

TEST(FormulaTest, EvaluationDoesNotAllocate) {
    const Formula f = Formula::Parse("(A & 0xFF) << 2 | (B > 1 ? ROUND(A / 3, -1) : SQRT(B)) && !C || A ** 2");
    const TableResolver resolver({{"A", {77, 77.5}}, {"B", {4, 4.0}}, {"C", {0, 0.0}}});
    f.EvaluateInteger(resolver);  // the resolver's own bookkeeping allocates on first use
    f.EvaluateFloat(resolver);
    const std::size_t before = AllocationCount();
    const std::int64_t integer = f.EvaluateInteger(resolver);
    const double real = f.EvaluateFloat(resolver);
    EXPECT_EQ(AllocationCount(), before);
    EXPECT_EQ(integer, 1);
    EXPECT_EQ(real, 1.0);
}

TEST(FormulaTest, CopiesShareTheParsedFormula) {
    const Formula original = Formula::Parse("  A * 2 ");
    const Formula copy = original;
    EXPECT_EQ(copy.Text(), "  A * 2 ");
    EXPECT_EQ(&copy.Variables(), &original.Variables());
}

}  // namespace
}  // namespace genicam::formula
