#include "lexer.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace genicam::formula {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentifierStart(char c) { return IsLetter(c) || c == '_'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || IsDigit(c) || c == '.'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 2^63: the first double above the int64 range; every double below it and at or above
// -2^63 truncates to an int64 exactly.
constexpr double kTwoPow63 = 9223372036854775808.0;

Constant RealConstant(double value) {
    Constant c{0, value, false, true};
    if (std::isfinite(value) && value < kTwoPow63 && value >= -kTwoPow63) {
        c.integer = static_cast<std::int64_t>(value);
        c.hasInteger = true;
    }
    return c;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

void Lexer::Fail(std::size_t position, const std::string& reason) const {
    throw FormulaError(ErrorKind::Syntax, position, reason);
}

Lexeme Lexer::Next() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    Lexeme lexeme;
    lexeme.position = pos_;
    if (pos_ >= text_.size()) return lexeme;

    const char c = text_[pos_];
    if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) return ReadNumber();
    if (IsIdentifierStart(c)) {
        std::size_t end = pos_ + 1;
        while (end < text_.size() && IsIdentifierPart(text_[end])) ++end;
        lexeme.token = Token::Identifier;
        lexeme.text = text_.substr(pos_, end - pos_);
        pos_ = end;
        return lexeme;
    }

    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    std::size_t length = 1;
    switch (c) {
    case '(': lexeme.token = Token::LeftParen; break;
    case ')': lexeme.token = Token::RightParen; break;
    case ',': lexeme.token = Token::Comma; break;
    case '?': lexeme.token = Token::Question; break;
    case ':': lexeme.token = Token::Colon; break;
    case '+': lexeme.token = Token::Plus; break;
    case '-': lexeme.token = Token::Minus; break;
    case '/': lexeme.token = Token::Slash; break;
    case '%': lexeme.token = Token::Percent; break;
    case '^': lexeme.token = Token::Caret; break;
    case '~': lexeme.token = Token::Tilde; break;
    case '!': lexeme.token = Token::Bang; break;
    case '=': lexeme.token = Token::Equal; break;
    case '*':
        if (next == '*') { lexeme.token = Token::StarStar; length = 2; }
        else lexeme.token = Token::Star;
        break;
    case '&':
        if (next == '&') { lexeme.token = Token::AmpAmp; length = 2; }
        else lexeme.token = Token::Amp;
        break;
    case '|':
        if (next == '|') { lexeme.token = Token::PipePipe; length = 2; }
        else lexeme.token = Token::Pipe;
        break;
    case '<':
        if (next == '<') { lexeme.token = Token::LessLess; length = 2; }
        else if (next == '=') { lexeme.token = Token::LessEqual; length = 2; }
        else if (next == '>') { lexeme.token = Token::LessGreater; length = 2; }
        else lexeme.token = Token::Less;
        break;
    case '>':
        if (next == '>') { lexeme.token = Token::GreaterGreater; length = 2; }
        else if (next == '=') { lexeme.token = Token::GreaterEqual; length = 2; }
        else lexeme.token = Token::Greater;
        break;
    default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) Fail(pos_, "unexpected character " + Quoted(text_.substr(pos_, 1)));
        static const char* const kHex = "0123456789abcdef";
        Fail(pos_, std::string("unexpected byte 0x") + kHex[byte >> 4] + kHex[byte & 0xf]);
    }
    }
    lexeme.text = text_.substr(pos_, length);
    pos_ += length;
    return lexeme;
}

Lexeme Lexer::ReadHexNumber(std::size_t start) {
    std::size_t end = start + 2;
    std::uint64_t value = 0;
    for (; end < text_.size() && HexDigit(text_[end]) >= 0; ++end) {
        if (value >> 60 != 0) Fail(start, "hexadecimal number wider than 64 bits");
        value = value << 4 | static_cast<std::uint64_t>(HexDigit(text_[end]));
    }
    if (end == start + 2) Fail(start, "hexadecimal number without digits");
    if (end < text_.size() && IsIdentifierPart(text_[end])) Fail(start, "malformed number");

    Lexeme lexeme;
    lexeme.token = Token::Number;
    lexeme.position = start;
    lexeme.text = text_.substr(start, end - start);
    // Wraps from 0x8000000000000000 on: such literals are 64-bit masks.
    const auto integer = static_cast<std::int64_t>(value);
    lexeme.number = Constant{integer, static_cast<double>(integer), true};
    pos_ = end;
    return lexeme;
}

Lexeme Lexer::ReadNumber() {
    const std::size_t start = pos_;
    if (text_[start] == '0' && start + 1 < text_.size() && (text_[start + 1] == 'x' || text_[start + 1] == 'X'))
        return ReadHexNumber(start);

    std::size_t end = start;
    while (end < text_.size() && IsDigit(text_[end])) ++end;
    bool isInteger = true;
    if (end < text_.size() && text_[end] == '.') {
        isInteger = false;
        ++end;
        while (end < text_.size() && IsDigit(text_[end])) ++end;
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
        if (exponent >= text_.size() || !IsDigit(text_[exponent])) Fail(start, "malformed number");
        while (exponent < text_.size() && IsDigit(text_[exponent])) ++exponent;
        end = exponent;
        isInteger = false;
    }
    if (end < text_.size() && IsIdentifierPart(text_[end])) Fail(start, "malformed number");

    Lexeme lexeme;
    lexeme.token = Token::Number;
    lexeme.position = start;
    lexeme.text = text_.substr(start, end - start);
    const char* first = text_.data() + start;
    const char* last = text_.data() + end;
    if (isInteger) {
        std::uint64_t value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc() && result.ptr == last &&
            value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            const auto integer = static_cast<std::int64_t>(value);
            lexeme.number = Constant{integer, static_cast<double>(integer), true};
            pos_ = end;
            return lexeme;
        }
        // Too large for an integer: read it as a floating literal.
    }
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) Fail(start, "number out of range");
    if (result.ec != std::errc() || result.ptr != last) Fail(start, "malformed number");
    lexeme.number = RealConstant(value);
    pos_ = end;
    return lexeme;
}

}  // namespace genicam::formula
