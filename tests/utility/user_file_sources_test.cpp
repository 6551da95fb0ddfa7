// Only the shared writer writes a user's file: the project's own sources are read, and any other
// file that writes a path directly (a save file of Qt's, a C++ or C file stream, a POSIX open
// with write flags, a rename) is reported, unless the allow-list below says why its files are no
// user's. The scanner itself is tried first on snippets of each kind.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Files that write paths directly, and why none of those paths is a user's file.
const std::map<std::string, std::string> kAllowed = {
    {"utility/src/user_file.cpp", "the shared writer itself"},
    {"platform/torv/genicam/settings/src/store.cpp",
     "the SDK's temporary file beside the path it is handed, which for camera settings is the shared "
     "writer's own temporary file"},
    {"platform/torv/src/verdict_store.cpp", "the SDK's record of producer verdicts in the cache folder"},
    {"app/shell/tools/draw_resources.cpp", "a build tool that draws the program's own icons"},
};

// Folders whose programs are no part of the shipped program: tests, benchmarks and fuzzers write
// scratch files of their own.
const std::vector<std::string> kSkippedFolders = {"tests", "bench", "fuzz", ".git"};

struct Finding {
    int line;
    std::string what;
};

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text without its comments; string literals and line breaks stay, so lines keep their numbers.
std::string withoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            out.append(static_cast<std::size_t>(std::count(text.begin() + static_cast<long>(i),
                                                           text.begin() + static_cast<long>(stop), '\n')),
                       '\n');
            i = stop;
        } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !isWordChar(text[i - 1]))) {
            const std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) {
                out += c;
                ++i;
                continue;
            }
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != c && text[j] != '\n') {
                j += text[j] == '\\' ? 2 : 1;
            }
            const std::size_t stop = std::min(j + 1, text.size());
            out.append(text, i, stop - i);
            i = stop;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The text between the parentheses that open at `open`, or empty when none do.
std::string argumentsAt(const std::string& text, std::size_t open) {
    while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open])) != 0) {
        ++open;
    }
    if (open >= text.size() || text[open] != '(') {
        return {};
    }
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            return text.substr(open, i - open + 1);
        } else if (text[i] == ';') {
            break;
        }
    }
    return text.substr(open);
}

bool containsAny(const std::string& text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

// What stands before position `at`, skipping blanks: "." or "->" for a member, "::" with its
// qualifier for a qualified name, nothing otherwise.
std::string prefixOf(const std::string& text, std::size_t at, std::string* receiver) {
    std::size_t i = at;
    while (i > 0 && std::isspace(static_cast<unsigned char>(text[i - 1])) != 0) {
        --i;
    }
    std::string prefix;
    if (i >= 1 && text[i - 1] == '.') {
        prefix = ".";
        --i;
    } else if (i >= 2 && text.compare(i - 2, 2, "->") == 0) {
        prefix = "->";
        i -= 2;
    } else if (i >= 2 && text.compare(i - 2, 2, "::") == 0) {
        prefix = "::";
        i -= 2;
    } else {
        return prefix;
    }
    while (i > 0 && std::isspace(static_cast<unsigned char>(text[i - 1])) != 0) {
        --i;
    }
    std::size_t start = i;
    while (start > 0 && isWordChar(text[start - 1])) {
        --start;
    }
    *receiver = text.substr(start, i - start);
    return prefix;
}

// The fopen family's mode: the second argument, when it is a plain string.
bool opensForReadingOnly(const std::string& arguments) {
    const std::size_t comma = arguments.rfind(',');
    const std::size_t quote = comma == std::string::npos ? std::string::npos : arguments.find('"', comma);
    if (quote == std::string::npos) {
        return false;
    }
    const std::size_t end = arguments.find('"', quote + 1);
    const std::string mode = arguments.substr(quote + 1, end - quote - 1);
    return mode.find_first_of("wa+") == std::string::npos;
}

bool declaredAsBuffer(const std::string& text, const std::string& name) {
    for (const std::string& declaration : {"QBuffer " + name, "QBuffer* " + name, "QBuffer *" + name}) {
        std::size_t at = 0;
        while ((at = text.find(declaration, at)) != std::string::npos) {
            const std::size_t after = at + declaration.size();
            if (after >= text.size() || !isWordChar(text[after])) {
                return true;
            }
            at = after;
        }
    }
    return false;
}

// The text without its comments and included headers' names (<fstream> writes nothing).
std::string codeOf(const std::string& source) {
    std::string text = withoutComments(source);
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t end = text.find('\n', line);
        end = end == std::string::npos ? text.size() : end;
        const std::size_t first = text.find_first_not_of(" \t", line);
        if (first < end && text.compare(first, 1, "#") == 0 && text.find("include", first) < end) {
            std::fill(text.begin() + static_cast<long>(line), text.begin() + static_cast<long>(end), ' ');
        }
        line = end + 1;
    }
    return text;
}

std::vector<Finding> directWrites(const std::string& source) {
    const std::string text = codeOf(source);
    const std::vector<std::string> posixWriteFlags = {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND",
                                                      "O_TMPFILE"};
    const std::vector<std::string> qtWriteModes = {"WriteOnly", "ReadWrite", "Append", "Truncate", "NewOnly"};
    std::vector<Finding> found;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i]) || (i > 0 && isWordChar(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isWordChar(text[end])) {
            ++end;
        }
        const std::string word = text.substr(i, end - i);
        static const std::vector<std::string> candidates = {
            "QSaveFile", "ofstream", "wofstream", "basic_ofstream", "fstream", "wfstream", "basic_fstream",
            "fopen",     "fopen64",  "freopen",   "open",           "open64",  "openat",   "creat",
            "mkstemp",   "mkostemp", "mkstemps",  "rename",         "copy",    "copy_file"};
        if (std::find(candidates.begin(), candidates.end(), word) == candidates.end()) {
            i = end;
            continue;
        }
        std::string receiver;
        const std::string prefix = prefixOf(text, i, &receiver);
        const std::string arguments = argumentsAt(text, end);
        std::string what;
        if (word == "QSaveFile") {
            what = "QSaveFile";
        } else if (word == "ofstream" || word == "wofstream" || word == "basic_ofstream" || word == "fstream" ||
                   word == "wfstream" || word == "basic_fstream") {
            what = "std::" + word;
        } else if ((word == "fopen" || word == "fopen64" || word == "freopen") &&
                   !arguments.empty() && !opensForReadingOnly(arguments)) {
            what = word + " for writing";
        } else if ((word == "open" || word == "open64" || word == "openat") && !arguments.empty()) {
            if ((prefix == "." || prefix == "->") && containsAny(arguments, qtWriteModes) &&
                !declaredAsBuffer(text, receiver)) {
                what = "QFile::open for writing";
            } else if ((prefix.empty() || (prefix == "::" && receiver.empty())) &&
                       containsAny(arguments, posixWriteFlags)) {
                what = word + " for writing";
            }
        } else if ((word == "creat" || word == "mkstemp" || word == "mkostemp" || word == "mkstemps") &&
                   !arguments.empty()) {
            what = word;
        } else if (word == "rename" && !arguments.empty() &&
                   (prefix == "." || prefix == "->" ||
                    (prefix == "::" && (receiver.empty() || receiver == "std" || receiver == "QFile" ||
                                        receiver == "filesystem")))) {
            what = "rename";
        } else if ((word == "copy" || word == "copy_file") && prefix == "::" &&
                   (receiver == "QFile" || receiver == "filesystem")) {
            what = receiver + "::" + word;
        }
        if (!what.empty()) {
            const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(i), '\n');
            found.push_back({static_cast<int>(line), what});
        }
        i = end;
    }
    return found;
}

std::string describe(const std::vector<Finding>& found) {
    std::string text;
    for (const Finding& f : found) {
        text += (text.empty() ? "" : ", ") + std::to_string(f.line) + ": " + f.what;
    }
    return text;
}

TEST(UserFileSources, TheScannerFindsEachKindOfDirectWrite) {
    struct Case {
        const char* source;
        const char* found;  // as describe() puts it
    };
    const Case cases[] = {
        {"QSaveFile file(path);\nfile.open(QIODevice::WriteOnly);", "1: QSaveFile, 2: QFile::open for writing"},
        {"auto* out = new QSaveFile(path);", "1: QSaveFile"},
        {"std::ofstream out(path);", "1: std::ofstream"},
        {"std::fstream both(path, std::ios::in | std::ios::out);", "1: std::fstream"},
        {"#include <fstream>\n#include <QSaveFile>\nstd::ifstream in(path);", ""},
        {"FILE* f = fopen(path, \"wb\");\nFILE* g = fopen(path, \"rb\");\nFILE* h = fopen(path, \"r+\");",
         "1: fopen for writing, 3: fopen for writing"},
        {"FILE* f = fopen(path, mode);", "1: fopen for writing"},
        {"QFile file(name);\nif (!file.open(QIODevice::ReadOnly)) {}\nfile.open(QIODevice::Append);",
         "3: QFile::open for writing"},
        {"QFile* file = new QFile(name);\nfile->open(QIODevice::ReadWrite | QIODevice::Truncate);",
         "2: QFile::open for writing"},
        {"QBuffer buffer(&bytes);\nbuffer.open(QIODevice::WriteOnly);", ""},
        {"int fd = ::open(path.c_str(),\n    O_WRONLY | O_CREAT, 0644);", "1: open for writing"},
        {"int fd = open(path, O_RDONLY | O_CLOEXEC);\nint e = openat(dir, name, O_RDWR);", "2: openat for writing"},
        {"int fd = creat(path, 0644);\nmkstemp(name);", "1: creat, 2: mkstemp"},
        {"std::rename(a, b);\n::rename(a, b);\nrename(feature.name);\nQFile::copy(a, b);\nfile.rename(b);",
         "1: rename, 2: rename, 4: QFile::copy, 5: rename"},
        {"// QSaveFile was used here\n/* std::ofstream\n   fopen(p, \"w\") */ int x;", ""},
        {"const char* text = R\"(QSaveFile // \")\";\nstd::ofstream out(p);", "1: QSaveFile, 2: std::ofstream"},
        {"zip_fopen_index(archive, 0, 0);\nposix_spawn_file_actions_addopen(&a, 1, \"/dev/null\", O_WRONLY, 0);",
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(directWrites(c.source)), c.found) << c.source;
    }
}

TEST(UserFileSources, NoFileButTheSharedWriterWritesAPathDirectly) {
    const fs::path root = KELVANE_SOURCE_DIR;
    const fs::path build = fs::weakly_canonical(KELVANE_BINARY_DIR);
    const std::vector<std::string> extensions = {".cpp", ".h", ".hpp", ".cc", ".c", ".cxx", ".inl"};
    std::map<std::string, std::vector<Finding>> byFile;
    int scanned = 0;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = fs::relative(entry->path(), root);
        const std::string first = relative.begin()->string();
        if (entry->is_directory() &&
            (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), first) != kSkippedFolders.end() ||
             fs::weakly_canonical(entry->path()) == build ||
             fs::exists(entry->path() / "CMakeCache.txt"))) {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string extension = entry->path().extension().string();
        if (!entry->is_regular_file() ||
            std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
            continue;
        }
        std::ifstream in(entry->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        ++scanned;
        const std::vector<Finding> found = directWrites(text.str());
        if (!found.empty()) {
            byFile[relative.generic_string()] = found;
        }
    }
    ASSERT_GT(scanned, 100) << "the sources were not found under " << root;
    for (const auto& [file, found] : byFile) {
        EXPECT_NE(kAllowed.count(file), 0u)
            << file << " writes a path directly (line " << describe(found)
            << "); a user's file is written through utilx::file::ReplacingFile";
    }
    // An entry the code no longer needs would let a new direct write in unnoticed.
    for (const auto& [file, why] : kAllowed) {
        EXPECT_NE(byFile.count(file), 0u) << file << " (" << why << ") writes nothing directly any more";
    }
}

}  // namespace
