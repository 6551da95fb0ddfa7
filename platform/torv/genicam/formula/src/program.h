#pragma once
// The compiled form of a formula: a postfix program over a value stack. Jumps only go
// forward, so an evaluation runs at most one pass over the instructions.

#include "genicam/formula/formula.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace genicam::formula {

enum class Op : std::uint8_t {
    PushConstant,  // arg: index into constants
    PushVariable,  // arg: index into variables
    // Unary, on the top of the stack.
    Negate,
    BitNot,
    LogicalNot,
    ToBool,
    Sgn,
    Abs,
    Trunc,
    Floor,
    Ceil,
    Round,
    Exp,
    Ln,
    Lg,
    Sqrt,
    Sin,
    Cos,
    Tan,
    Asin,
    Acos,
    Atan,
    // Binary: pops b, then a, pushes a op b.
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    Power,
    BitAnd,
    BitOr,
    BitXor,
    ShiftLeft,
    ShiftRight,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    RoundDigits,
    // Control flow; arg is the target instruction index.
    Jump,
    JumpIfFalse,        // pops the condition
    JumpIfFalseElsePop, // false: top becomes 0 and jumps; true: pops
    JumpIfTrueElsePop   // true: top becomes 1 and jumps; false: pops
};

struct Instruction {
    Op op;
    std::uint32_t arg;
    std::uint32_t position;  // where in the text the operation was written, for errors
};

// A literal in both evaluation modes. A floating literal outside the 64-bit integer range
// has no integer value; using it in an integer evaluation is a domain error.
struct Constant {
    std::int64_t integer;
    double real;
    bool hasInteger;
    bool isReal = false;  // written as a floating literal (or PI, E)
};

// Values an evaluation may hold at once; a deeper program is refused when parsed.
inline constexpr std::size_t kStackCapacity = 256;

struct Formula::Program {
    std::string text;
    std::vector<std::string> variables;
    std::vector<Constant> constants;
    std::vector<Instruction> code;
    // A floating literal or a real-valued function makes an integer evaluation run in
    // double precision and round its result.
    bool mixed = false;
};

// Compiles text into a program; throws FormulaError.
Formula::Program Compile(std::string_view text);

}  // namespace genicam::formula
