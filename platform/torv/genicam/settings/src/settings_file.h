#pragma once
// The text form of a settings file: reading it into records and writing records back. Knows
// nothing of node maps; every structural fault is found here, before a value is applied.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace genicam::settings::detail {

inline constexpr std::string_view kFormatTag = "#KelvaneCameraSettings";
inline constexpr std::string_view kFormatVersion = "1";

// Caps against hostile or broken files: the file is chosen by a user, but may come from anywhere.
struct FileLimits {
    std::size_t max_line_bytes = std::size_t(1) << 20;
    std::size_t max_file_bytes = std::size_t(256) << 20;
    std::size_t max_entries = std::size_t(1) << 22;
    std::size_t max_selections = 16;
};

// One selector value a line was stored under.
struct Selection {
    std::string selector;
    std::string value;
    bool operator==(const Selection& o) const { return selector == o.selector && value == o.value; }
};

struct Entry {
    std::size_t line = 0;
    std::string feature;
    std::vector<Selection> selections;  // outermost selector first
    std::string value;                  // unescaped
};

struct SettingsFile {
    std::string model;
    std::string vendor;
    std::vector<Entry> entries;
};

// Throws genicam::Error(InvalidArgument) naming the line for anything that is not a complete
// settings file of this format and version.
SettingsFile ParseSettings(std::istream& in, const FileLimits& limits = {});

// "Gain[GainSelector=Red]": the feature field of a line, unescaped, for reports.
std::string Label(const std::string& feature, const std::vector<Selection>& selections);

std::string EscapeValue(std::string_view text);
std::string EscapeName(std::string_view text);
// Both decode "\\", "\t", "\n", "\r" and "\xHH"; false for any other escape.
bool Unescape(std::string_view text, std::string& out);

// Writes the records of one file. Nothing is checked here: the writer's input comes from a node map.
class SettingsWriter {
public:
    SettingsWriter(std::string model, std::string vendor);
    void Add(const std::string& feature, const std::vector<Selection>& selections, const std::string& value);
    // The whole file, trailer included.
    std::string Finish() const;

private:
    std::string header_;
    std::string body_;
    std::size_t count_ = 0;
};

}  // namespace genicam::settings::detail
