// Recursive-descent parser that emits the postfix program directly, one precedence level
// per function, tracking the stack depth the program will need.

#include "lexer.h"
#include "program.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace genicam::formula {
namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;
constexpr double kE = 2.71828182845904523536028747135266250;

struct FunctionInfo {
    const char* name;
    Op op;
};

// ROUND is handled apart: it takes one or two arguments.
constexpr FunctionInfo kFunctions[] = {
    {"SGN", Op::Sgn},     {"NEG", Op::Negate}, {"ABS", Op::Abs},     {"TRUNC", Op::Trunc},
    {"FLOOR", Op::Floor}, {"CEIL", Op::Ceil},  {"EXP", Op::Exp},     {"LN", Op::Ln},
    {"LG", Op::Lg},       {"SQRT", Op::Sqrt},  {"SIN", Op::Sin},     {"COS", Op::Cos},
    {"TAN", Op::Tan},     {"ASIN", Op::Asin},  {"ACOS", Op::Acos},   {"ATAN", Op::Atan},
};

// Functions whose result is generally not an integer.
bool IsRealFunction(Op op) {
    switch (op) {
    case Op::Exp:
    case Op::Ln:
    case Op::Lg:
    case Op::Sqrt:
    case Op::Sin:
    case Op::Cos:
    case Op::Tan:
    case Op::Asin:
    case Op::Acos:
    case Op::Atan: return true;
    default: return false;
    }
}

bool EqualsIgnoringCase(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
}

struct BinaryLevel {
    Token tokens[4];
    Op ops[4];
    std::size_t count;
};

// From the loosest binding to the tightest; && and || are compiled with jumps instead.
constexpr BinaryLevel kLevels[] = {
    {{Token::PipePipe}, {Op::Jump}, 1},
    {{Token::AmpAmp}, {Op::Jump}, 1},
    {{Token::Pipe}, {Op::BitOr}, 1},
    {{Token::Caret}, {Op::BitXor}, 1},
    {{Token::Amp}, {Op::BitAnd}, 1},
    {{Token::Equal, Token::LessGreater}, {Op::Equal, Op::NotEqual}, 2},
    {{Token::Less, Token::LessEqual, Token::Greater, Token::GreaterEqual},
     {Op::Less, Op::LessEqual, Op::Greater, Op::GreaterEqual},
     4},
    {{Token::LessLess, Token::GreaterGreater}, {Op::ShiftLeft, Op::ShiftRight}, 2},
    {{Token::Plus, Token::Minus}, {Op::Add, Op::Subtract}, 2},
    {{Token::Star, Token::Slash, Token::Percent}, {Op::Multiply, Op::Divide, Op::Modulo}, 3},
};
constexpr std::size_t kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

int StackEffect(Op op) {
    switch (op) {
    case Op::PushConstant:
    case Op::PushVariable: return 1;
    case Op::Add:
    case Op::Subtract:
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo:
    case Op::Power:
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::ShiftLeft:
    case Op::ShiftRight:
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::RoundDigits:
    case Op::JumpIfFalse:
    case Op::JumpIfFalseElsePop:  // on the path that falls through
    case Op::JumpIfTrueElsePop: return -1;
    default: return 0;
    }
}

class Compiler {
public:
    explicit Compiler(std::string_view text) : lexer_(text) {
        program_.text = std::string(text);
        // Room for a typical formula, so that descriptions with thousands of them do not
        // grow every list several times while loading.
        program_.code.reserve(16);
        program_.constants.reserve(4);
        program_.variables.reserve(4);
    }

    Formula::Program Run() {
        Advance();
        if (current_.token == Token::End) Fail(current_.position, "empty formula");
        ParseTernary();
        if (current_.token != Token::End) Fail(current_.position, "unexpected " + Describe(current_));
        return std::move(program_);
    }

private:
    // Counts nesting of sub-expressions, prefix operators and right-associative chains:
    // everything that makes the parser (and the program's stack) deeper.
    class NestingGuard {
    public:
        NestingGuard(Compiler& compiler, std::size_t position) : compiler_(compiler) {
            if (++compiler_.nesting_ > kMaxNesting)
                throw FormulaError(ErrorKind::TooDeep, position,
                                   "nesting deeper than " + std::to_string(kMaxNesting));
        }
        ~NestingGuard() { --compiler_.nesting_; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        Compiler& compiler_;
    };

    [[noreturn]] static void Fail(std::size_t position, const std::string& reason) {
        throw FormulaError(ErrorKind::Syntax, position, reason);
    }

    static std::string Describe(const Lexeme& lexeme) {
        if (lexeme.token == Token::End) return "end of formula";
        return "'" + std::string(lexeme.text) + "'";
    }

    void Advance() { current_ = lexer_.Next(); }

    void Expect(Token token, const char* what) {
        if (current_.token != token)
            Fail(current_.position, std::string("expected ") + what + ", found " + Describe(current_));
        Advance();
    }

    std::size_t Emit(Op op, std::size_t position, std::uint32_t arg = 0) {
        program_.code.push_back(Instruction{op, arg, static_cast<std::uint32_t>(position)});
        depth_ += StackEffect(op);
        if (depth_ > static_cast<int>(kStackCapacity))
            throw FormulaError(ErrorKind::TooDeep, position, "formula too complex");
        return program_.code.size() - 1;
    }

    void PatchJumpHere(std::size_t instruction) {
        program_.code[instruction].arg = static_cast<std::uint32_t>(program_.code.size());
    }

    void EmitConstant(const Constant& constant, std::size_t position) {
        if (constant.isReal) program_.mixed = true;
        program_.constants.push_back(constant);
        Emit(Op::PushConstant, position, static_cast<std::uint32_t>(program_.constants.size() - 1));
    }

    void EmitVariable(std::string_view name, std::size_t position) {
        auto& variables = program_.variables;
        const auto found = std::find(variables.begin(), variables.end(), name);
        const auto index = static_cast<std::uint32_t>(found - variables.begin());
        if (found == variables.end()) variables.emplace_back(name);
        Emit(Op::PushVariable, position, index);
    }

    void ParseTernary() {
        NestingGuard guard(*this, current_.position);
        ParseBinary(0);
        if (current_.token != Token::Question) return;
        const std::size_t position = current_.position;
        Advance();
        const std::size_t toElse = Emit(Op::JumpIfFalse, position);
        ParseTernary();
        const std::size_t toEnd = Emit(Op::Jump, position);
        --depth_;  // the else branch starts from the depth before the then branch
        Expect(Token::Colon, "':'");
        PatchJumpHere(toElse);
        ParseTernary();
        PatchJumpHere(toEnd);
    }

    void ParseBinary(std::size_t level) {
        if (level == kLevelCount) {
            ParseUnary();
            return;
        }
        ParseBinary(level + 1);
        const BinaryLevel& ops = kLevels[level];
        for (;;) {
            const std::size_t position = current_.position;
            if (current_.token == Token::AmpAmp && ops.tokens[0] == Token::AmpAmp) {
                Advance();
                const std::size_t skip = Emit(Op::JumpIfFalseElsePop, position);
                ParseBinary(level + 1);
                Emit(Op::ToBool, position);
                PatchJumpHere(skip);
                continue;
            }
            if (current_.token == Token::PipePipe && ops.tokens[0] == Token::PipePipe) {
                Advance();
                const std::size_t skip = Emit(Op::JumpIfTrueElsePop, position);
                ParseBinary(level + 1);
                Emit(Op::ToBool, position);
                PatchJumpHere(skip);
                continue;
            }
            std::size_t i = 0;
            while (i < ops.count && ops.tokens[i] != current_.token) ++i;
            if (i == ops.count) return;
            Advance();
            ParseBinary(level + 1);
            Emit(ops.ops[i], position);
        }
    }

    void ParseUnary() {
        Op op;
        switch (current_.token) {
        case Token::Minus: op = Op::Negate; break;
        case Token::Tilde: op = Op::BitNot; break;
        case Token::Bang: op = Op::LogicalNot; break;
        case Token::Plus: op = Op::Jump; break;  // no operation
        default: ParsePower(); return;
        }
        const std::size_t position = current_.position;
        NestingGuard guard(*this, position);
        Advance();
        ParseUnary();
        if (op != Op::Jump) Emit(op, position);
    }

    void ParsePower() {
        ParsePrimary();
        if (current_.token != Token::StarStar) return;
        const std::size_t position = current_.position;
        NestingGuard guard(*this, position);
        Advance();
        ParseUnary();  // right-associative, and the exponent may carry a sign
        Emit(Op::Power, position);
    }

    void ParsePrimary() {
        const Lexeme lexeme = current_;
        switch (lexeme.token) {
        case Token::Number:
            Advance();
            EmitConstant(lexeme.number, lexeme.position);
            return;
        case Token::LeftParen:
            Advance();
            ParseTernary();
            Expect(Token::RightParen, "')'");
            return;
        case Token::Identifier:
            Advance();
            if (current_.token == Token::LeftParen) {
                ParseCall(lexeme);
            } else if (lexeme.text == "PI") {
                EmitConstant(Constant{3, kPi, true, true}, lexeme.position);
            } else if (lexeme.text == "E") {
                EmitConstant(Constant{2, kE, true, true}, lexeme.position);
            } else {
                EmitVariable(lexeme.text, lexeme.position);
            }
            return;
        default: Fail(lexeme.position, "expected a value, found " + Describe(lexeme));
        }
    }

    void ParseCall(const Lexeme& name) {
        const bool isRound = EqualsIgnoringCase(name.text, "ROUND");
        const FunctionInfo* function = nullptr;
        for (const FunctionInfo& f : kFunctions)
            if (EqualsIgnoringCase(name.text, f.name)) function = &f;
        if (!isRound && function == nullptr) Fail(name.position, "unknown function " + Describe(name));

        Advance();  // '('
        ParseTernary();
        std::size_t arguments = 1;
        if (isRound && current_.token == Token::Comma) {
            Advance();
            ParseTernary();
            ++arguments;
        }
        if (current_.token == Token::Comma)
            Fail(current_.position, "too many arguments for " + std::string(isRound ? "ROUND" : function->name));
        Expect(Token::RightParen, "')'");
        if (isRound) Emit(arguments == 2 ? Op::RoundDigits : Op::Round, name.position);
        else Emit(function->op, name.position);
        if (!isRound && IsRealFunction(function->op)) program_.mixed = true;
    }

    Lexer lexer_;
    Lexeme current_;
    Formula::Program program_;
    std::size_t nesting_ = 0;
    int depth_ = 0;
};

}  // namespace

Formula::Program Compile(std::string_view text) {
    if (text.size() > kMaxFormulaLength)
        throw FormulaError(ErrorKind::TooLong, kMaxFormulaLength,
                           "formula longer than " + std::to_string(kMaxFormulaLength) + " characters");
    return Compiler(text).Run();
}

}  // namespace genicam::formula
