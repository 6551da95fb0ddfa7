// Runs a compiled program in one of two arithmetics. Everything that C++ leaves undefined
// (signed overflow, out-of-range shifts, INT64_MIN / -1, double to integer outside the
// range) is given a defined result or an EvaluationError here.

#include "evaluator.h"

#include <cmath>
#include <limits>
#include <string>

namespace genicam::formula {
namespace {

using Int = std::int64_t;
using UInt = std::uint64_t;

constexpr double kTwoPow63 = 9223372036854775808.0;

[[noreturn]] void Fail(ErrorKind kind, const Instruction& at, const std::string& reason) {
    throw EvaluationError(kind, at.position, reason);
}

const char* FunctionName(Op op) {
    switch (op) {
    case Op::Exp: return "EXP";
    case Op::Ln: return "LN";
    case Op::Lg: return "LG";
    case Op::Sqrt: return "SQRT";
    case Op::Sin: return "SIN";
    case Op::Cos: return "COS";
    case Op::Tan: return "TAN";
    case Op::Asin: return "ASIN";
    case Op::Acos: return "ACOS";
    case Op::Atan: return "ATAN";
    case Op::Power: return "**";
    default: return "operation";
    }
}

// Two's complement wrap; the conversion is modular on every compiler we build with.
Int Wrap(UInt value) { return static_cast<Int>(value); }

Int ToInteger(double value, const Instruction& at) {
    if (std::isnan(value)) Fail(ErrorKind::Domain, at, "not a number where an integer is needed");
    if (!(value < kTwoPow63 && value >= -kTwoPow63))
        Fail(ErrorKind::Domain, at, "value outside the 64-bit integer range");
    return static_cast<Int>(value);
}

// count in 0..63
Int ShiftLeftBy(Int value, Int count) { return Wrap(static_cast<UInt>(value) << count); }
Int ShiftRightBy(Int value, Int count) { return value < 0 ? ~(~value >> count) : value >> count; }

// Counts of 64 or more move every bit out; a negative count shifts the other way.
Int ShiftLeft(Int value, Int count) {
    if (count >= 64) return 0;
    if (count >= 0) return ShiftLeftBy(value, count);
    if (count <= -64) return value < 0 ? -1 : 0;
    return ShiftRightBy(value, -count);
}

Int ShiftRight(Int value, Int count) {
    if (count >= 64) return value < 0 ? -1 : 0;
    if (count >= 0) return ShiftRightBy(value, count);
    if (count <= -64) return 0;
    return ShiftLeftBy(value, -count);
}

Int IntegerPower(Int base, Int exponent, const Instruction& at) {
    if (exponent < 0) {
        // The exact result's integer part, as integer division would give it.
        if (base == 0) Fail(ErrorKind::DivisionByZero, at, "zero to a negative power");
        if (base == 1) return 1;
        if (base == -1) return (exponent & 1) != 0 ? -1 : 1;
        return 0;
    }
    UInt result = 1;
    UInt factor = static_cast<UInt>(base);
    for (UInt e = static_cast<UInt>(exponent); e != 0; e >>= 1) {
        if ((e & 1) != 0) result *= factor;
        factor *= factor;
    }
    return Wrap(result);
}

// Rounds to a multiple of 10^-digits, halves away from zero; non-negative digits keep
// an integer as it is.
Int IntegerRoundDigits(Int value, Int digits, const Instruction& at) {
    if (digits >= 0) return value;
    if (digits < -19) return 0;  // 10^20 exceeds twice any int64 magnitude
    UInt scale = 1;
    for (Int i = 0; i < -digits; ++i) scale *= 10;
    const UInt magnitude = value < 0 ? UInt{0} - static_cast<UInt>(value) : static_cast<UInt>(value);
    UInt quotient = magnitude / scale;
    const UInt remainder = magnitude % scale;
    if (remainder >= scale - remainder) ++quotient;
    const UInt rounded = quotient * scale;  // at most 2^63 + 10^19: no wrap
    const UInt limit = static_cast<UInt>(std::numeric_limits<Int>::max()) + (value < 0 ? 1 : 0);
    if (rounded > limit) Fail(ErrorKind::Domain, at, "ROUND result outside the 64-bit integer range");
    return value < 0 ? Wrap(UInt{0} - rounded) : Wrap(rounded);
}

double RealFunction(Op op, double x) {
    switch (op) {
    case Op::Exp: return std::exp(x);
    case Op::Ln: return std::log(x);
    case Op::Lg: return std::log10(x);
    case Op::Sqrt: return std::sqrt(x);
    case Op::Sin: return std::sin(x);
    case Op::Cos: return std::cos(x);
    case Op::Tan: return std::tan(x);
    case Op::Asin: return std::asin(x);
    case Op::Acos: return std::acos(x);
    case Op::Atan: return std::atan(x);
    default: return x;
    }
}

// A NaN out of a number means the argument was outside the function's domain.
double CheckedRealFunction(Op op, double x, const Instruction& at) {
    const double result = RealFunction(op, x);
    if (std::isnan(result) && !std::isnan(x))
        Fail(ErrorKind::Domain, at, std::string("argument outside the domain of ") + FunctionName(op));
    return result;
}

struct IntegerMath {
    using Value = Int;

    static Value FromConstant(const Constant& c, const Instruction& at) {
        if (!c.hasInteger) Fail(ErrorKind::Domain, at, "number outside the 64-bit integer range");
        return c.integer;
    }
    static Value FromVariable(const Resolver& r, std::size_t index, const std::string& name) {
        return r.IntegerValue(index, name);
    }
    static bool IsTrue(Value v) { return v != 0; }
    static Value FromBool(bool b) { return b ? 1 : 0; }

    static Value Unary(Op op, Value x, const Instruction& at) {
        switch (op) {
        case Op::Negate: return Wrap(UInt{0} - static_cast<UInt>(x));
        case Op::BitNot: return ~x;
        case Op::LogicalNot: return x == 0 ? 1 : 0;
        case Op::ToBool: return x != 0 ? 1 : 0;
        case Op::Sgn: return (x > 0) - (x < 0);
        case Op::Abs: return x < 0 ? Wrap(UInt{0} - static_cast<UInt>(x)) : x;
        case Op::Trunc:
        case Op::Floor:
        case Op::Ceil:
        case Op::Round: return x;
        default: return ToInteger(CheckedRealFunction(op, static_cast<double>(x), at), at);
        }
    }

    static Value Binary(Op op, Value a, Value b, const Instruction& at) {
        switch (op) {
        case Op::Add: return Wrap(static_cast<UInt>(a) + static_cast<UInt>(b));
        case Op::Subtract: return Wrap(static_cast<UInt>(a) - static_cast<UInt>(b));
        case Op::Multiply: return Wrap(static_cast<UInt>(a) * static_cast<UInt>(b));
        case Op::Divide:
            if (b == 0) Fail(ErrorKind::DivisionByZero, at, "division by zero");
            if (b == -1) return Wrap(UInt{0} - static_cast<UInt>(a));  // INT64_MIN / -1 wraps
            return a / b;
        case Op::Modulo:
            if (b == 0) Fail(ErrorKind::DivisionByZero, at, "modulo by zero");
            if (b == -1) return 0;
            return a % b;
        case Op::Power: return IntegerPower(a, b, at);
        case Op::BitAnd: return a & b;
        case Op::BitOr: return a | b;
        case Op::BitXor: return a ^ b;
        case Op::ShiftLeft: return ShiftLeft(a, b);
        case Op::ShiftRight: return ShiftRight(a, b);
        case Op::Equal: return a == b;
        case Op::NotEqual: return a != b;
        case Op::Less: return a < b;
        case Op::LessEqual: return a <= b;
        case Op::Greater: return a > b;
        case Op::GreaterEqual: return a >= b;
        case Op::RoundDigits: return IntegerRoundDigits(a, b, at);
        default: return a;
        }
    }
};

struct FloatMath {
    using Value = double;

    static Value FromConstant(const Constant& c, const Instruction&) { return c.real; }
    static Value FromVariable(const Resolver& r, std::size_t index, const std::string& name) {
        return r.FloatValue(index, name);
    }
    static bool IsTrue(Value v) { return v != 0.0; }
    static Value FromBool(bool b) { return b ? 1.0 : 0.0; }

    static Value RoundDigits(double x, double digitsValue, const Instruction& at) {
        const Int digits = ToInteger(std::trunc(digitsValue), at);
        if (!std::isfinite(x)) return x;
        if (digits >= 0) {
            if (digits > 400) return x;
            const double scale = std::pow(10.0, static_cast<double>(digits));
            const double scaled = x * scale;
            // Beyond 2^53 a double has no fraction left to round.
            if (!std::isfinite(scaled) || std::fabs(scaled) >= 9007199254740992.0) return x;
            return std::round(scaled) / scale;
        }
        if (digits < -400) return 0.0;
        const double scale = std::pow(10.0, static_cast<double>(-digits));
        if (!std::isfinite(scale)) return 0.0;
        return std::round(x / scale) * scale;
    }

    static Value Unary(Op op, Value x, const Instruction& at) {
        switch (op) {
        case Op::Negate: return -x;
        case Op::BitNot: return static_cast<double>(~ToInteger(x, at));
        case Op::LogicalNot: return x == 0.0 ? 1.0 : 0.0;
        case Op::ToBool: return x != 0.0 ? 1.0 : 0.0;
        case Op::Sgn: return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : std::isnan(x) ? x : 0.0;
        case Op::Abs: return std::fabs(x);
        case Op::Trunc: return std::trunc(x);
        case Op::Floor: return std::floor(x);
        case Op::Ceil: return std::ceil(x);
        case Op::Round: return std::round(x);
        default: return CheckedRealFunction(op, x, at);
        }
    }

    static Value Bitwise(Op op, Value a, Value b, const Instruction& at) {
        return static_cast<double>(IntegerMath::Binary(op, ToInteger(a, at), ToInteger(b, at), at));
    }

    static Value Binary(Op op, Value a, Value b, const Instruction& at) {
        switch (op) {
        case Op::Add: return a + b;
        case Op::Subtract: return a - b;
        case Op::Multiply: return a * b;
        case Op::Divide:
            if (b == 0.0) Fail(ErrorKind::DivisionByZero, at, "division by zero");
            return a / b;
        case Op::Modulo:
            if (b == 0.0) Fail(ErrorKind::DivisionByZero, at, "modulo by zero");
            return std::fmod(a, b);
        case Op::Power: {
            if (a == 0.0 && b < 0.0) Fail(ErrorKind::DivisionByZero, at, "zero to a negative power");
            const double result = std::pow(a, b);
            if (std::isnan(result) && !std::isnan(a) && !std::isnan(b))
                Fail(ErrorKind::Domain, at, "negative base to a fractional power");
            return result;
        }
        case Op::BitAnd:
        case Op::BitOr:
        case Op::BitXor:
        case Op::ShiftLeft:
        case Op::ShiftRight: return Bitwise(op, a, b, at);
        case Op::Equal: return a == b;
        case Op::NotEqual: return a != b;
        case Op::Less: return a < b;
        case Op::LessEqual: return a <= b;
        case Op::Greater: return a > b;
        case Op::GreaterEqual: return a >= b;
        case Op::RoundDigits: return RoundDigits(a, b, at);
        default: return a;
        }
    }
};

template <typename Math>
typename Math::Value Run(const Formula::Program& program, const Resolver& resolver) {
    using Value = typename Math::Value;
    Value stack[kStackCapacity];
    std::size_t top = 0;  // number of values on the stack
    const Instruction* const code = program.code.data();
    const std::size_t size = program.code.size();

    for (std::size_t pc = 0; pc < size; ++pc) {
        const Instruction& at = code[pc];
        switch (at.op) {
        case Op::PushConstant: stack[top++] = Math::FromConstant(program.constants[at.arg], at); break;
        case Op::PushVariable: {
            const std::string& name = program.variables[at.arg];
            try {
                stack[top++] = Math::FromVariable(resolver, at.arg, name);
            } catch (const EvaluationError& e) {
                // A resolver does not know where the name was written; we do.
                if (e.Position() != std::string::npos) throw;
                throw EvaluationError(e.Kind(), at.position, e.Reason());
            }
            break;
        }
        case Op::Jump: pc = at.arg - 1; break;
        case Op::JumpIfFalse:
            if (!Math::IsTrue(stack[--top])) pc = at.arg - 1;
            break;
        case Op::JumpIfFalseElsePop:
            if (Math::IsTrue(stack[top - 1])) {
                --top;
            } else {
                stack[top - 1] = Math::FromBool(false);
                pc = at.arg - 1;
            }
            break;
        case Op::JumpIfTrueElsePop:
            if (Math::IsTrue(stack[top - 1])) {
                stack[top - 1] = Math::FromBool(true);
                pc = at.arg - 1;
            } else {
                --top;
            }
            break;
        case Op::Negate:
        case Op::BitNot:
        case Op::LogicalNot:
        case Op::ToBool:
        case Op::Sgn:
        case Op::Abs:
        case Op::Trunc:
        case Op::Floor:
        case Op::Ceil:
        case Op::Round:
        case Op::Exp:
        case Op::Ln:
        case Op::Lg:
        case Op::Sqrt:
        case Op::Sin:
        case Op::Cos:
        case Op::Tan:
        case Op::Asin:
        case Op::Acos:
        case Op::Atan: stack[top - 1] = Math::Unary(at.op, stack[top - 1], at); break;
        default: {
            const Value b = stack[--top];
            stack[top - 1] = Math::Binary(at.op, stack[top - 1], b, at);
            break;
        }
        }
    }
    return stack[0];
}

}  // namespace

std::int64_t EvaluateInteger(const Formula::Program& program, const Resolver& resolver) {
    return Run<IntegerMath>(program, resolver);
}

double EvaluateFloat(const Formula::Program& program, const Resolver& resolver) {
    return Run<FloatMath>(program, resolver);
}

}  // namespace genicam::formula
