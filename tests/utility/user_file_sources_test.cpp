// Only the shared writer writes a user's file: the project's own sources are read, and any other
// file that writes a path directly (a save file of Qt's, an image saved to a path, a C++ or C file
// stream, a POSIX open with write flags, a rename or copy; an open whose mode or flags stand in a
// variable counts too) is reported, unless the allow-list below says why its files are no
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
    {"platform/torv/src/producer_trial.cpp", "/dev/null, opened for the trial helper's standard streams"},
    {"app/shell/tools/draw_resources.cpp", "a build tool that draws the program's own icons"},
    {"tools/icon_drawing.h", "the build tools' shared code that saves the program's own icons"},
    {"sdk_binding/core/src/class_creator.h", "calls a producer's function named open, which takes no flags"},
    {"app/shell/src/settings.cpp",
     "a one-byte probe beside the settings file, made and removed at once, to tell why its lock file could not be made"},
};

// Folders whose programs are no part of the shipped program: tests, benchmarks and fuzzers write
// scratch files of their own.
const std::vector<std::string> kSkippedFolders = {"tests", "bench", "fuzz", ".git"};

// The line counts from 1 and is where the reported word starts in the source. The text in what is
// the wording describe() prints, so the expected strings of the first test depend on it.
struct Finding {
    int line;
    std::string what;
};

// The cast matters because std::isalnum is undefined for negative values, which bytes outside
// ASCII have wherever char is signed.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text without its comments; string literals and line breaks stay, so lines keep their numbers.
std::string withoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // The loop stops at the line break without taking it, so the next round copies the
            // break and the line count holds.
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            // As many line breaks as the comment held are put back, so a finding after a
            // three-line comment still gets the right line number.
            out.append(static_cast<std::size_t>(std::count(text.begin() + static_cast<long>(i),
                                                           text.begin() + static_cast<long>(stop), '\n')),
                       '\n');
            i = stop;
        } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !isWordChar(text[i - 1]))) {
            // Whatever stands between the quote and the parenthesis is the raw string's delimiter.
            // Without a parenthesis this is no raw string, and only the R is copied.
            const std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) {
                out += c;
                ++i;
                continue;
            }
            // The closing mark repeats the delimiter: R"x(...)x" ends at )x" and not at a quote
            // inside. Backslashes mean nothing in a raw string, hence this branch apart from the
            // ordinary literals.
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == '"' || c == '\'') {
            std::size_t j = i + 1;
            // A line break also ends the search, so a lone quote, such as the digit separator in
            // 1'000, doesn't run on through the following lines.
            while (j < text.size() && text[j] != c && text[j] != '\n') {
                // A backslash takes the next character with it, so \" doesn't end the string. The
                // step of two may pass the end of the text, which is why the end is capped below.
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
    // Blanks and line breaks may stand between a name and its parenthesis; any other character
    // means the name isn't called here. Callers take the empty result as exactly that.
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
            // The result keeps its outer parentheses: from "(a, f(b)) + 1" it is "(a, f(b))". A
            // call without arguments thus gives "()", which differs from the empty string for no
            // call, and argumentList() relies on both ends being there.
            return text.substr(open, i - open + 1);
        } else if (text[i] == ';') {
            break;
        }
    }
    return text.substr(open);
}

// This matches parts of words, so "WriteOnly" is found in "QIODevice::WriteOnly" without the
// qualifier having to be known.
bool containsAny(const std::string& text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

// What stands before position `at`, skipping blanks: "." or "->" for a member, "::" with its
// qualifier for a qualified name, nothing otherwise.
std::string prefixOf(const std::string& text, std::size_t at, std::string* receiver) {
    // The text is read backwards from the word. For "file->open" at "open" the result is "->" with
    // the receiver "file".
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
        // The receiver is left as it was here, so the caller has to pass an empty string if it
        // wants to read it afterwards.
        return prefix;
    }
    while (i > 0 && std::isspace(static_cast<unsigned char>(text[i - 1])) != 0) {
        --i;
    }
    // The receiver is just the one identifier next to the operator: "a.b.save" gives "b", and
    // "std::filesystem::copy" gives "filesystem". After a call such as "f().save" it is empty,
    // because ")" is no word character.
    std::size_t start = i;
    while (start > 0 && isWordChar(text[start - 1])) {
        --start;
    }
    *receiver = text.substr(start, i - start);
    return prefix;
}

// The fopen family's mode: the second argument, when it is a plain string.
bool opensForReadingOnly(const std::string& arguments) {
    // The mode is looked for behind the last comma. In fopen(path, mode) no quote follows it, so
    // the mode is unknown, and an unknown mode counts as writing.
    const std::size_t comma = arguments.rfind(',');
    const std::size_t quote = comma == std::string::npos ? std::string::npos : arguments.find('"', comma);
    if (quote == std::string::npos) {
        return false;
    }
    const std::size_t end = arguments.find('"', quote + 1);
    const std::string mode = arguments.substr(quote + 1, end - quote - 1);
    // Each fopen mode that can change a file has a w, an a or a plus sign: "rb" has none and
    // passes, "r+" is caught by the plus.
    return mode.find_first_of("wa+") == std::string::npos;
}

// The scanner knows no types, so it looks for a declaration spelled in one of three ways anywhere
// in the text, with no regard to scope. A QBuffer is written in memory, so opening one for writing
// touches no path.
bool declaredAsBuffer(const std::string& text, const std::string& name) {
    for (const std::string& declaration : {"QBuffer " + name, "QBuffer* " + name, "QBuffer *" + name}) {
        std::size_t at = 0;
        while ((at = text.find(declaration, at)) != std::string::npos) {
            const std::size_t after = at + declaration.size();
            // The name must end here, or a declaration of "buffer2" would pass for one of
            // "buffer".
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
        // The "#" has to be the first thing on its line that isn't a blank. Other directives stay
        // in the text and are scanned like code.
        if (first < end && text.compare(first, 1, "#") == 0 && text.find("include", first) < end) {
            // The line is overwritten with blanks and not cut out, so its line break stays and
            // later lines keep their numbers. Left in, "#include <QSaveFile>" would be reported as
            // a use of the class.
            std::fill(text.begin() + static_cast<long>(line), text.begin() + static_cast<long>(end), ' ');
        }
        line = end + 1;
    }
    return text;
}

// The top-level arguments between the parentheses `arguments` holds, trimmed.
std::vector<std::string> argumentList(const std::string& arguments) {
    std::vector<std::string> list;
    // An empty string, which is what argumentsAt() gives when nothing is called, has no
    // parentheses to strip and yields an empty list.
    if (arguments.size() < 2) {
        return list;
    }
    int depth = 0;
    std::string current;
    // Blank arguments are dropped, so "()" yields an empty list. No entry is ever empty, and the
    // callers that look at list[0].front() depend on that.
    auto push = [&] {
        const std::size_t first = current.find_first_not_of(" \t\n");
        const std::size_t last = current.find_last_not_of(" \t\n");
        if (first != std::string::npos) {
            list.push_back(current.substr(first, last - first + 1));
        }
        current.clear();
    };
    // The first and last characters are skipped as the outer parentheses. A comma splits only at
    // depth 0, so "(a, g(b, c))" gives "a" and "g(b, c)".
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        const char c = arguments[i];
        if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            push();
            continue;
        }
        current += c;
    }
    push();
    return list;
}

// The names in an expression that are not among `known` (nor a qualifier before "::"): a
// variable, which may hold anything.
bool namesAVariable(const std::string& expression, const std::vector<std::string>& known) {
    // In "QIODevice::ReadOnly | extra" the first name is a qualifier, the second is known to the
    // caller and "extra" is neither, so the answer is true. Numbers such as 0644 are passed over
    // by their first digit.
    std::size_t i = 0;
    while (i < expression.size()) {
        if (!isWordChar(expression[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < expression.size() && isWordChar(expression[end])) {
            ++end;
        }
        const std::string name = expression.substr(i, end - i);
        const bool number = std::isdigit(static_cast<unsigned char>(name[0])) != 0;
        const bool qualifier = expression.compare(end, 2, "::") == 0;
        if (!number && !qualifier && std::find(known.begin(), known.end(), name) == known.end()) {
            return true;
        }
        i = end;
    }
    return false;
}

// The names `namespace X = std::filesystem;` gives the file system library in this text.
std::vector<std::string> filesystemNames(const std::string& text) {
    // "filesystem" is there from the start because prefixOf() gives just the last qualifier, so
    // the full spelling std::filesystem::copy is matched by it without any alias.
    std::vector<std::string> names = {"filesystem"};
    std::size_t at = 0;
    while ((at = text.find("namespace", at)) != std::string::npos) {
        std::size_t i = at + 9;
        // The search moves on before anything is checked, so every kind of namespace, also one
        // that is no alias, brings the loop forward.
        at = i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
        std::size_t end = i;
        while (end < text.size() && isWordChar(text[end])) {
            ++end;
        }
        const std::size_t equals = text.find_first_not_of(" \t\n", end);
        // An alias needs a name and an equals sign: "namespace {" has no name and "namespace a {"
        // no "=", so both are passed over, while "namespace fs = std::filesystem;" adds "fs".
        if (end > i && equals != std::string::npos && text[equals] == '=') {
            const std::size_t target = text.find_first_not_of(" \t\n", equals + 1);
            const std::size_t stop = text.find(';', equals);
            if (target != std::string::npos && stop != std::string::npos &&
                text.substr(target, stop - target).find("filesystem") != std::string::npos) {
                names.push_back(text.substr(i, end - i));
            }
        }
    }
    return names;
}

// The arguments of the object a declaration makes: "Type name(...)", "Type(...)" or "Type name{...}";
// "Type name;" gives "()". Empty when the type's name is used otherwise (a static call).
std::string constructedWith(const std::string& text, std::size_t end) {
    // The scan starts right behind the type's name. The answer has the form argumentsAt() gives,
    // whatever the spelling, so argumentList() can split it.
    std::size_t i = end;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    if (i < text.size() && text[i] == '(') {
        return argumentsAt(text, i);
    }
    if (i < text.size() && text[i] == '{') {
        const std::size_t close = text.find('}', i);
        // Braces are turned into parentheses: QImageWriter{name, "png"} becomes (name, "png"). The
        // first closing brace ends the list, as nested braces are not followed.
        return "(" + text.substr(i + 1, close == std::string::npos ? 0 : close - i - 1) + ")";
    }
    if (i < text.size() && (text[i] == '*' || text[i] == '&')) {
        return {};  // a pointer or a reference to one made elsewhere
    }
    std::size_t name = i;
    while (name < text.size() && isWordChar(text[name])) {
        ++name;
    }
    // Neither a bracket nor a name follows, as in "QImageWriter::supportedImageFormats()", so no
    // object is made here.
    if (name == i) {
        return {};
    }
    while (name < text.size() && std::isspace(static_cast<unsigned char>(text[name])) != 0) {
        ++name;
    }
    if (name < text.size() && text[name] == '{') {
        const std::size_t close = text.find('}', name);
        return "(" + text.substr(name + 1, close == std::string::npos ? 0 : close - name - 1) + ")";
    }
    if (name < text.size() && text[name] == ';') {
        // This must differ from the empty string: an object made without arguments may be given
        // its path later, and the caller reports it.
        return "()";
    }
    return argumentsAt(text, name);
}

// Each whole word is checked against the candidates, then judged by what stands before it and by
// its arguments, giving one finding at most. The check goes by spelling alone, with no knowledge
// of types, so a mode or flag it can't read is reported and not let through.
std::vector<Finding> directWrites(const std::string& source) {
    const std::string text = codeOf(source);
    const std::vector<std::string> posixWriteFlags = {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND",
                                                      "O_TMPFILE"};
    const std::vector<std::string> qtWriteModes = {"WriteOnly", "ReadWrite", "Append", "Truncate", "NewOnly"};
    // These names may stand in a mode without making it unknown. A Qt mode missing here would be
    // taken for a variable and reported even in an open that only reads.
    const std::vector<std::string> qtModes = {"QIODevice", "QIODeviceBase", "QFile", "OpenMode", "OpenModeFlag",
                                              "ReadOnly",  "WriteOnly",     "ReadWrite", "Append", "Truncate",
                                              "Text",      "Unbuffered",    "NewOnly", "ExistingOnly", "NotOpen"};
    const std::vector<std::string> filesystem = filesystemNames(text);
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
        // This is the first filter, and it compares whole words, so zip_fopen_index is not fopen.
        // A name tested in a branch below must stand here too, or its branch is never reached.
        static const std::vector<std::string> candidates = {
            "QSaveFile", "ofstream", "wofstream", "basic_ofstream", "fstream", "wfstream", "basic_fstream",
            "fopen",     "fopen64",  "freopen",   "open",           "open64",  "openat",   "creat",
            "mkstemp",   "mkostemp", "mkstemps",  "rename",         "renameat", "renameat2", "copy", "copy_file",
            "filebuf",   "wfilebuf", "basic_filebuf", "QImageWriter", "save"};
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
            // Naming the type is enough, whatever its arguments, since these streams can write.
            // std::ifstream is no candidate and so passes.
            what = "std::" + word;
        } else if ((word == "fopen" || word == "fopen64" || word == "freopen") &&
                   !arguments.empty() && !opensForReadingOnly(arguments)) {
            what = word + " for writing";
        } else if (word == "filebuf" || word == "wfilebuf" || word == "basic_filebuf") {
            what = "std::" + word;
        } else if ((word == "open" || word == "open64" || word == "openat") && !arguments.empty()) {
            const std::vector<std::string> list = argumentList(arguments);
            // The flags are the third argument of openat(dir, name, flags) and the second of
            // open(path, flags), counted here from 0.
            const std::size_t flags = word == "openat" ? 2 : 1;
            // A member open is judged by Qt's modes and a free or global one by POSIX flags. An
            // open behind any other qualifier belongs to neither and is left alone.
            if ((prefix == "." || prefix == "->") && !declaredAsBuffer(text, receiver)) {
                // QFile::open takes the mode alone; one the code does not spell out may be any.
                if (containsAny(arguments, qtWriteModes)) {
                    what = "QFile::open for writing";
                } else if (list.size() == 1 && namesAVariable(list[0], qtModes) &&
                           arguments.find("ios") == std::string::npos) {
                    what = "open with a mode in a variable";
                }
            } else if ((prefix.empty() || (prefix == "::" && receiver.empty())) && list.size() > flags) {
                if (containsAny(arguments, posixWriteFlags)) {
                    what = word + " for writing";
                } else if (list[flags].find_first_not_of("_| \t\nabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789") == std::string::npos &&
                           namesAVariable(list[flags], {})) {
                    bool named = true;  // O_ constants alone say what the open does
                    std::size_t at = 0;
                    const std::string& expression = list[flags];
                    named = !expression.empty();
                    // Each word of the expression must begin with O_, and the first that doesn't
                    // ends the loop. "O_RDONLY | O_CLOEXEC" passes, while "O_RDONLY | extra" stops
                    // at "extra" and is reported. The flags that write were caught above, so
                    // constants alone need no report.
                    while (named && at < expression.size()) {
                        if (isWordChar(expression[at]) && (at == 0 || !isWordChar(expression[at - 1]))) {
                            named = expression.compare(at, 2, "O_") == 0;
                        }
                        ++at;
                    }
                    if (!named) {
                        what = word + " with flags in a variable";
                    }
                }
            }
        } else if (word == "QImageWriter") {
            const std::string with = constructedWith(text, end);
            const std::vector<std::string> list = argumentList(with);
            // An empty result means no object is made here, while an empty list means one made
            // without a path, which may be set later. A first argument that starts with "&" is a
            // device, not a path.
            if (!with.empty() && (list.empty() || list[0].front() != '&')) {
                what = "QImageWriter on a path";
            }
        } else if (word == "save" && (prefix == "." || prefix == "->" ||
                                      (prefix == "::" && (receiver == "QImage" || receiver == "QPixmap")))) {
            // QImage::save and QPixmap::save take a path or a device; a device is passed by address.
            const std::vector<std::string> list = argumentList(arguments);
            // The empty list lets painter.save() through, which takes no arguments and writes no
            // file.
            if (!list.empty() && list[0].front() != '&') {
                what = "save on a path";
            }
        } else if ((word == "creat" || word == "mkstemp" || word == "mkostemp" || word == "mkstemps") &&
                   !arguments.empty()) {
            what = word;
        } else if ((word == "rename" || word == "renameat" || word == "renameat2") && !arguments.empty() &&
                   (prefix == "." || prefix == "->" || (prefix.empty() && argumentList(arguments).size() >= 2) ||
                    (prefix == "::" && (receiver.empty() || receiver == "std" || receiver == "QFile" ||
                                        std::find(filesystem.begin(), filesystem.end(), receiver) !=
                                            filesystem.end())))) {
            what = word;
        } else if ((word == "copy" || word == "copy_file") && prefix == "::" &&
                   (receiver == "QFile" ||
                    std::find(filesystem.begin(), filesystem.end(), receiver) != filesystem.end())) {
            // A call through an alias is reported under the library's name, so fs::copy_file reads
            // "filesystem::copy_file".
            what = (receiver == "QFile" ? receiver : std::string("filesystem")) + "::" + word;
        } else if (word == "copy" && (prefix == "." || prefix == "->") && !argumentList(arguments).empty()) {
            what = "QFile::copy";
        }
        if (!what.empty()) {
            // Counting the breaks before the word gives the source's own line, because codeOf()
            // removes none of them.
            const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(i), '\n');
            found.push_back({static_cast<int>(line), what});
        }
        // The scan goes on right behind the word and not behind its arguments, so a call nested in
        // the arguments is looked at as well.
        i = end;
    }
    return found;
}

// Findings are joined in the order of the text, as in "1: creat, 2: mkstemp", and no findings give
// an empty string.
std::string describe(const std::vector<Finding>& found) {
    std::string text;
    for (const Finding& f : found) {
        text += (text.empty() ? "" : ", ") + std::to_string(f.line) + ": " + f.what;
    }
    return text;
}

// Each snippet is compared with the complete description, so a missed write, an extra one or a
// wrong line number fails alike. An empty expectation means that nothing in the snippet may be
// reported.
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
        {"image.save(path);\npixmap->save(name, \"PNG\", 90);\nimage.save(&buffer, \"PNG\");\npainter.save();\n"
         "QImage::save(image, path);",
         "1: save on a path, 2: save on a path, 5: save on a path"},
        {"QImageWriter writer(path);\nQImageWriter{name, \"png\"};\nQImageWriter other(&buffer, format);\n"
         "QImageWriter later;\nQImageWriter::supportedImageFormats();\nauto* w = new QImageWriter(fileName);",
         "1: QImageWriter on a path, 2: QImageWriter on a path, 4: QImageWriter on a path, 6: QImageWriter on a "
         "path"},
        {"namespace fs = std::filesystem;\nfs::rename(a, b);\nfs::copy_file(a, b);\nstd::filesystem::copy(a, b);\n"
         "other::copy(a, b);",
         "2: rename, 3: filesystem::copy_file, 4: filesystem::copy"},
        {"QFile file(a);\nfile.copy(b);\nsource->copy(target);\nrename(from, to);\n::renameat(d, a, d, b);",
         "2: QFile::copy, 3: QFile::copy, 4: rename, 5: renameat"},
        {"auto open = api.DevOpen;\nopen(device->Get(), id.c_str(), &handle);", ""},
        {"int fd = ::open(path, flags);\nint g = open(path, O_RDONLY | extra);\nint h = openat(dir, name, how, 0);\n"
         "int k = ::open(path, O_RDONLY | O_CLOEXEC);",
         "1: open with flags in a variable, 2: open with flags in a variable, 3: openat with flags in a variable"},
        {"file.open(mode);\nfile.open(QIODevice::ReadOnly | extra);\nfile.open(QIODevice::ReadOnly | "
         "QIODevice::Text);\nin.open(path, std::ios::binary);",
         "1: open with a mode in a variable, 2: open with a mode in a variable"},
        {"std::filebuf buffer;\nbuffer.open(path, std::ios::out);", "1: std::filebuf"},
        {"zip_fopen_index(archive, 0, 0);\nposix_spawn_file_actions_addopen(&a, 1, \"/dev/null\", O_WRONLY, 0);",
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(directWrites(c.source)), c.found) << c.source;
    }
}

TEST(UserFileSources, NoFileButTheSharedWriterWritesAPathDirectly) {
    const fs::path root = KELVANE_SOURCE_DIR;
    // Both sides of the later comparison are made canonical, so a build folder reached through a
    // link or a path with ".." is still recognised.
    const fs::path build = fs::weakly_canonical(KELVANE_BINARY_DIR);
    const std::vector<std::string> extensions = {".cpp", ".h", ".hpp", ".cc", ".c", ".cxx", ".inl"};
    std::map<std::string, std::vector<Finding>> byFile;
    int scanned = 0;
    // The iterator is kept by hand and not hidden in a range-for, because stopping the descent
    // into a folder is a call on the iterator itself.
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = fs::relative(entry->path(), root);
        // Just the first part of the path is compared with the skipped folders, so a folder named
        // "tests" deeper in the tree is still scanned.
        const std::string first = relative.begin()->string();
        if (entry->is_directory() &&
            (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), first) != kSkippedFolders.end() ||
             fs::weakly_canonical(entry->path()) == build ||
             fs::exists(entry->path() / "CMakeCache.txt"))) {
            // The call must come before the loop's increment, which would otherwise enter the
            // folder. It doesn't end the walk, which goes on with the next entry.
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
            // The generic form has forward slashes on every platform, as the keys of the
            // allow-list do.
            byFile[relative.generic_string()] = found;
        }
    }
    // With a wrong root nothing would be found, and the check for unlisted files would pass
    // without having read any. The assertion ends the test here, before the last loop would blame
    // every entry of the allow-list.
    ASSERT_GT(scanned, 100) << "the sources were not found under " << root;
    for (const auto& [file, found] : byFile) {
        // An entry covers its whole file, whatever kinds of write are found in it and however
        // many.
        EXPECT_NE(kAllowed.count(file), 0u)
            << file << " writes a path directly (line " << describe(found)
            << "); a user's file is written through utilx::file::ReplacingFile";
    }
    // An entry the code no longer needs would let a new direct write in unnoticed.
    for (const auto& [file, why] : kAllowed) {
        // The key is the path, so a listed file that is moved or renamed fails here until its
        // entry follows.
        EXPECT_NE(byFile.count(file), 0u) << file << " (" << why << ") writes nothing directly any more";
    }
}

}  // namespace
