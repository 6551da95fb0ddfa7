#pragma once
// Splits a formula text into tokens. Works on ASCII only and never consults the locale,
// so a host that switched LC_NUMERIC still reads "1.5" the same way.

#include "program.h"

#include <cstddef>
#include <string_view>

namespace genicam::formula {

enum class Token : std::uint8_t {
    End,
    Number,
    Identifier,
    LeftParen,
    RightParen,
    Comma,
    Question,
    Colon,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    StarStar,
    Amp,
    Pipe,
    Caret,
    Tilde,
    Bang,
    AmpAmp,
    PipePipe,
    LessLess,
    GreaterGreater,
    Equal,
    LessGreater,
    Less,
    LessEqual,
    Greater,
    GreaterEqual
};

struct Lexeme {
    Token token = Token::End;
    std::size_t position = 0;
    std::string_view text;
    Constant number{};  // for Token::Number
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}
    // Reads the next token; throws FormulaError(Syntax) on a character or number it cannot read.
    Lexeme Next();

private:
    Lexeme ReadNumber();
    Lexeme ReadHexNumber(std::size_t start);
    [[noreturn]] void Fail(std::size_t position, const std::string& reason) const;

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace genicam::formula
