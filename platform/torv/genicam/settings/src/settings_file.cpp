/*
 * Turns the text of a settings file into entries and writes entries back as text. ParseSettings
 * pulls lines through LineReader, checks the tag, version, model and vendor in that order, hands
 * feature lines to ParseEntry, and compares their number with the closing #End record. Malformed
 * input ends in Corrupt, which throws with a line number, so a caller gets a complete SettingsFile
 * or none. SettingsWriter produces the same layout. Both directions share one escaping scheme:
 * separators inside names are escaped on writing, so the parser can split the raw text first and
 * unescape the pieces afterwards.
 */
#include "settings_file.h"

#include <charconv>
#include <istream>
#include <streambuf>

#include "genicam/error.h"

namespace genicam::settings::detail {
namespace {

[[noreturn]] void Corrupt(std::size_t line, const std::string& why) {
    throw Error(ErrorKind::InvalidArgument,
                "camera settings file rejected at line " + std::to_string(line) + ": " + why);
}

const char kHex[] = "0123456789abcdef";

// For ',' (0x2c) this appends \x2c: the high four bits pick '2', the low four 'c'. Taking unsigned
// char keeps both indexes within kHex.
void AppendHexEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
}

std::string Escape(std::string_view text, std::string_view also_hex) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and wrongly pass the c <
        // 0x20 test below.
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f || also_hex.find(ch) != std::string_view::npos)
            AppendHexEscape(out, c);
        else
            out += ch;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class LineResult { Line, End };

// Reads one line without its terminator, refusing over-long lines and NUL bytes (binary files).
class LineReader {
public:
    LineReader(std::istream& in, const FileLimits& limits) : buf_(in.rdbuf()), limits_(limits) {}

    // Reads byte by byte so that the limits stop an oversized file before it is held in memory. A
    // last line without a newline is still returned; a newline at the very end adds no empty line,
    // because any stays false on the next call.
    LineResult Next(std::string& line) {
        line.clear();
        if (!buf_) return LineResult::End;
        bool any = false;
        for (;;) {
            const auto c = buf_->sbumpc();
            if (c == std::char_traits<char>::eof()) break;
            any = true;
            if (++total_ > limits_.max_file_bytes)
                Corrupt(number_ + 1, "file larger than " + std::to_string(limits_.max_file_bytes) + " bytes");
            if (c == '\n') break;
            if (c == 0) Corrupt(number_ + 1, "binary data (NUL byte)");
            // Tested before appending, so a line of exactly max_line_bytes passes. A carriage
            // return counts here, since it is removed later.
            if (line.size() >= limits_.max_line_bytes)
                Corrupt(number_ + 1, "line longer than " + std::to_string(limits_.max_line_bytes) + " bytes");
            line += static_cast<char>(c);
        }
        if (!any) return LineResult::End;
        ++number_;
        // Escape writes a carriage return in the data as \r, so a raw one at the end can be taken
        // as part of the line ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return LineResult::Line;
    }
    std::size_t Number() const { return number_; }

private:
    std::streambuf* buf_;
    // Held by reference, so the limits must outlive the reader.
    const FileLimits& limits_;
    std::size_t number_ = 0;
    std::size_t total_ = 0;
};

// "#Key<TAB>value" with the value unescaped; false when the line is not that record.
bool HeaderRecord(const std::string& line, std::string_view key, std::string& value, std::size_t number) {
    // The length test comes first so that line[key.size()] is a real character; the tab test
    // rejects a longer key such as #Models.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '\t')
        return false;
    if (!Unescape(std::string_view(line).substr(key.size() + 1), value))
        Corrupt(number, "bad escape in the " + std::string(key.substr(1)) + " record");
    return true;
}

// Emptiness is tested after decoding. ParseEntry decodes the entry's value without this helper,
// because an empty value is allowed there.
std::string UnescapeField(std::string_view text, std::size_t number, const char* what) {
    std::string out;
    if (!Unescape(text, out)) Corrupt(number, std::string("bad escape in ") + what);
    if (out.empty()) Corrupt(number, std::string("empty ") + what);
    return out;
}

// Splits on raw tabs, brackets, commas and equals signs before unescaping, so a separator that
// belongs to a name stays inside it, a comma as \x2c for instance.
Entry ParseEntry(const std::string& line, std::size_t number, const FileLimits& limits) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) Corrupt(number, "no tab between feature and value");
    const std::string_view field = std::string_view(line).substr(0, tab);
    const std::string_view value = std::string_view(line).substr(tab + 1);
    if (value.find('\t') != std::string_view::npos) Corrupt(number, "more than two fields");

    Entry entry;
    entry.line = number;
    if (!Unescape(value, entry.value)) Corrupt(number, "bad escape in the value");

    const std::size_t open = field.find('[');
    entry.feature = UnescapeField(field.substr(0, open), number, "feature name");
    if (open == std::string_view::npos) {
        if (field.find(']') != std::string_view::npos) Corrupt(number, "']' without '['");
        return entry;
    }
    if (field.back() != ']') Corrupt(number, "selector list not closed by ']'");
    // For Gain[GainSelector=Red] the field has 22 characters and open is 4, so the list is the 16
    // characters GainSelector=Red. The closing bracket checked above lies after open, so the
    // length cannot underflow.
    std::string_view list = field.substr(open + 1, field.size() - open - 2);
    if (list.find_first_of("[]") != std::string_view::npos) Corrupt(number, "nested brackets");
    for (;;) {
        // An empty list or a trailing comma yields an empty pair, which fails the '=' test.
        const std::size_t comma = list.find(',');
        const std::string_view pair = list.substr(0, comma);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || pair.find('=', eq + 1) != std::string_view::npos)
            Corrupt(number, "selector value is not 'Selector=Value'");
        if (entry.selections.size() >= limits.max_selections)
            Corrupt(number, "more than " + std::to_string(limits.max_selections) + " selectors");
        entry.selections.push_back({UnescapeField(pair.substr(0, eq), number, "selector name"),
                                    UnescapeField(pair.substr(eq + 1), number, "selector value")});
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return entry;
}

}  // namespace

std::string EscapeValue(std::string_view text) { return Escape(text, {}); }
// Also escapes the separators of the feature field, and '#' so that a feature line cannot be
// mistaken for a record line.
std::string EscapeName(std::string_view text) { return Escape(text, "[]=,#"); }

bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                // Here i stands on the x, and both digits must lie inside the text: in the four
                // characters \x2c, i is 1 and i + 2 is 3, which just fits.
                if (i + 2 >= text.size()) return false;
                const int high = HexDigit(text[i + 1]);
                const int low = HexDigit(text[i + 2]);
                if (high < 0 || low < 0) return false;
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

std::string Label(const std::string& feature, const std::vector<Selection>& selections) {
    std::string text = feature;
    if (selections.empty()) return text;
    text += '[';
    for (std::size_t i = 0; i < selections.size(); ++i) {
        if (i) text += ',';
        text += selections[i].selector + "=" + selections[i].value;
    }
    text += ']';
    return text;
}

SettingsFile ParseSettings(std::istream& in, const FileLimits& limits) {
    LineReader reader(in, limits);
    SettingsFile file;
    std::string line;

    if (reader.Next(line) == LineResult::End) Corrupt(1, "empty file, not a camera settings file");
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // a byte-order mark from an editor
    std::string version;
    if (line.compare(0, kFormatTag.size(), kFormatTag) != 0 || line.size() <= kFormatTag.size() ||
        line[kFormatTag.size()] != '\t')
        Corrupt(1, "not a camera settings file");
    version = line.substr(kFormatTag.size() + 1);
    if (version != kFormatVersion)
        Corrupt(1, "version '" + EscapeValue(version.substr(0, 32)) + "' is not supported (this reader knows version " +
                       std::string(kFormatVersion) + ")");

    if (reader.Next(line) == LineResult::End || !HeaderRecord(line, "#Model", file.model, reader.Number()))
        Corrupt(reader.Number() + 1, "missing #Model record");
    if (reader.Next(line) == LineResult::End || !HeaderRecord(line, "#Vendor", file.vendor, reader.Number()))
        Corrupt(reader.Number() + 1, "missing #Vendor record");

    bool ended = false;
    while (reader.Next(line) == LineResult::Line) {
        const std::size_t number = reader.Number();
        // Blank lines are skipped, even after #End, but still count in the line numbers.
        if (line.empty()) continue;
        if (ended) Corrupt(number, "content after the #End record");
        if (line[0] != '#') {
            if (file.entries.size() >= limits.max_entries)
                Corrupt(number, "more than " + std::to_string(limits.max_entries) + " feature lines");
            file.entries.push_back(ParseEntry(line, number, limits));
            continue;
        }
        std::string count_text;
        if (!HeaderRecord(line, "#End", count_text, number)) Corrupt(number, "unknown record");
        std::size_t count = 0;
        // from_chars takes no sign or leading space and reports overflow and empty text as errors;
        // the end test refuses trailing text, as in 12x.
        const auto [end, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
        if (error != std::errc() || end != count_text.data() + count_text.size())
            Corrupt(number, "bad line count in the #End record");
        // Catches a file that lost or gained lines in the middle, which the presence of #End alone
        // would not show.
        if (count != file.entries.size())
            Corrupt(number, "the #End record counts " + std::to_string(count) + " feature lines, the file holds " +
                                std::to_string(file.entries.size()));
        ended = true;
    }
    if (!ended) Corrupt(reader.Number(), "no #End record: the file is truncated");
    return file;
}

SettingsWriter::SettingsWriter(std::string model, std::string vendor) {
    header_ = std::string(kFormatTag) + "\t" + std::string(kFormatVersion) + "\n#Model\t" + EscapeValue(model) +
              "\n#Vendor\t" + EscapeValue(vendor) + "\n";
}

// Escaping turns a newline in a name or value into \n, so one call adds one physical line and
// count_ agrees with what ParseSettings counts.
void SettingsWriter::Add(const std::string& feature, const std::vector<Selection>& selections,
                         const std::string& value) {
    body_ += EscapeName(feature);
    if (!selections.empty()) {
        body_ += '[';
        for (std::size_t i = 0; i < selections.size(); ++i) {
            if (i) body_ += ',';
            body_ += EscapeName(selections[i].selector);
            body_ += '=';
            body_ += EscapeName(selections[i].value);
        }
        body_ += ']';
    }
    body_ += '\t';
    body_ += EscapeValue(value);
    body_ += '\n';
    ++count_;
}

// Changes nothing, so it can be called again after further Add calls; with no Add at all the
// trailer counts 0.
std::string SettingsWriter::Finish() const {
    return header_ + body_ + "#End\t" + std::to_string(count_) + "\n";
}

}  // namespace genicam::settings::detail
