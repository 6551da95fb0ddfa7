// Literal values as descriptions write them: decimal or 0x hexadecimal integers, floats.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "engine.h"

namespace genicam::detail {

// Turns the literal text of descriptions into numbers, returning an empty optional for text that
// is not a number and for integers that do not fit 64 bits. Both parsers trim blanks first and
// then insist that the rest is consumed to its end, so "12 mm" is refused. ParseFloat asks
// ParseInt about hexadecimal text, which keeps both in agreement on it.
std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

std::optional<std::int64_t> ParseInt(std::string_view raw) {
    const std::string text = Trim(raw);
    if (text.empty()) return std::nullopt;
    const char* s = text.c_str();
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s == '-';
        ++s;
    }
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // strtoull would itself skip blanks and take another sign, so this stops "- 5" and "+-5", as
    // well as a bare "0x".
    if (!std::isxdigit(static_cast<unsigned char>(*s))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long magnitude = std::strtoull(s, &end, base);
    if (errno == ERANGE || *end != '\0') return std::nullopt;
    // Hexadecimal literals name bit patterns, so 0xFFFFFFFFFFFFFFFF is -1.
    if (base == 16 && !negative) return static_cast<std::int64_t>(magnitude);
    if (negative) {
        // A negative magnitude may be one larger than the positive limit, which admits
        // -9223372036854775808. Negating in unsigned arithmetic avoids signed overflow for it.
        if (magnitude > 1ull + static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(0ull - magnitude);
    }
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> ParseFloat(std::string_view raw) {
    const std::string text = Trim(raw);
    if (text.empty()) return std::nullopt;
    if (auto i = ParseInt(text); i && text.find_first_of("xX") != std::string::npos) return double(*i);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return v;
}

}  // namespace genicam::detail
