// No AVX code of the image library runs legacy-encoded (non-VEX) SSE instructions: on many CPUs
// each switch between the two encodings while the upper halves of the vector registers are in
// use costs a state change, and an AVX kernel calling an SSE-compiled helper ran no faster than
// plain C++. The check reads the built library's disassembly, so it holds on any CPU: every
// function with AVX instructions, and every function it calls or jumps to inside the library
// (followed to the end), must be free of legacy SSE. What runs when the library loads must not
// need AVX at all. The checker is first shown to find what it looks for in a small fixture
// library of known encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Function {
    std::string name;
    std::uint64_t start = 0;
    bool inText = false;            // in the library's own code (not a PLT stub)
    std::string avxExample;         // an instruction in the VEX or EVEX encoding, if any
    std::string legacyExample;      // a legacy-encoded SSE instruction, if any
    std::vector<std::uint64_t> targets;  // of direct calls and jumps
};

struct Disassembly {
    std::vector<Function> functions;  // by start address
    std::string error;

    // The function holding address, or -1.
    int At(std::uint64_t address) const {
        const auto it = std::upper_bound(functions.begin(), functions.end(), address,
                                         [](std::uint64_t a, const Function& f) { return a < f.start; });
        return it == functions.begin() ? -1 : static_cast<int>(it - functions.begin()) - 1;
    }

    // The library's own function that a call or jump to address runs, or -1 outside the
    // library. A call through the PLT to a function the library itself defines is followed
    // to that function.
    int Resolve(std::uint64_t address) const {
        const int at = At(address);
        if (at < 0 || functions[at].inText) {
            return at;
        }
        const std::string& stub = functions[at].name;
        const std::size_t plt = stub.rfind("@plt");
        if (plt == std::string::npos) {
            return -1;
        }
        const auto it = std::find_if(functions.begin(), functions.end(), [&](const Function& f) {
            return f.inText && f.name == stub.substr(0, plt);
        });
        return it == functions.end() ? -1 : static_cast<int>(it - functions.begin());
    }
};

// Classifies one instruction ("mnemonic operands", AT&T syntax) into the function.
void Classify(const std::string& text, Function& f) {
    static const std::set<std::string> kPrefixes = {"rep", "repz", "repe", "repnz", "repne", "lock",
                                                    "notrack", "bnd", "data16", "addr32", "cs", "ds"};
    std::string rest = text.substr(0, text.find('#'));  // objdump's comments name symbols
    std::string mnemonic;
    for (;;) {
        const std::size_t begin = rest.find_first_not_of(" \t");
        if (begin == std::string::npos) {
            return;
        }
        const std::size_t end = rest.find_first_of(" \t", begin);
        mnemonic = rest.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        if (kPrefixes.count(mnemonic) == 0) {
            break;
        }
    }
    const bool xmm = rest.find("%xmm") != std::string::npos;
    const bool wide = rest.find("%ymm") != std::string::npos || rest.find("%zmm") != std::string::npos;
    static const std::regex kMaskRegister("%k[0-7]\\b");
    const bool mask = std::regex_search(rest, kMaskRegister);
    const bool vex = mnemonic[0] == 'v' && (xmm || wide || mask || mnemonic.rfind("vzero", 0) == 0);
    if ((vex || wide || mask) && f.avxExample.empty()) {
        f.avxExample = text;
    }
    if (xmm && mnemonic[0] != 'v' && f.legacyExample.empty()) {
        f.legacyExample = text;
    }
    // Direct calls and jumps: "call   1d450 <name>", "jmp    1e2a0 <name+0x40>", "jne ...".
    if (mnemonic == "call" || mnemonic[0] == 'j') {
        static const std::regex kTarget("^\\s*([0-9a-f]+) <");
        std::smatch m;
        if (std::regex_search(rest, m, kTarget)) {
            f.targets.push_back(std::stoull(m[1].str(), nullptr, 16));  // jumps within f are dropped later
        }
    }
}

Disassembly Disassemble(const std::string& path) {
    Disassembly d;
    const std::string command = std::string(KELVANE_OBJDUMP) + " -d -w -C --no-show-raw-insn '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        d.error = "cannot run " + command;
        return d;
    }
    const std::regex header("^([0-9a-f]+) <(.*)>:$");
    const std::regex instruction("^\\s*[0-9a-f]+:\\t(.*)$");
    std::string section, line, output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
        if (line.empty() || line.back() != '\n') {
            continue;  // a line longer than the buffer
        }
        line.pop_back();
        std::smatch m;
        if (line.rfind("Disassembly of section ", 0) == 0) {
            section = line.substr(23, line.size() - 24);
        } else if (std::regex_match(line, m, header)) {
            Function f;
            f.start = std::stoull(m[1].str(), nullptr, 16);
            f.name = m[2].str();
            f.inText = section.rfind(".text", 0) == 0;
            d.functions.push_back(f);
        } else if (!d.functions.empty() && std::regex_match(line, m, instruction)) {
            Classify(m[1].str(), d.functions.back());
        } else if (output.size() < 2000) {
            output += line + "\n";
        }
        line.clear();
    }
    const int status = pclose(pipe);
    if (status != 0 || d.functions.empty()) {
        d.error = command + " failed (status " + std::to_string(status) + "): " + output;
    }
    std::sort(d.functions.begin(), d.functions.end(),
              [](const Function& a, const Function& b) { return a.start < b.start; });
    return d;
}

// The functions that root reaches by direct calls and jumps inside the library, root first,
// each with the function it was reached from.
std::map<int, int> Reach(const Disassembly& d, int root) {
    std::map<int, int> from{{root, -1}};
    std::deque<int> queue{root};
    while (!queue.empty()) {
        const int at = queue.front();
        queue.pop_front();
        for (std::uint64_t target : d.functions[at].targets) {
            const int next = d.Resolve(target);
            if (next >= 0 && next != at && from.emplace(next, at).second) {
                queue.push_back(next);
            }
        }
    }
    return from;
}

std::string Path(const Disassembly& d, const std::map<int, int>& from, int to) {
    std::string path;
    for (int at = to; at >= 0; at = from.at(at)) {
        path = d.functions[at].name + (path.empty() ? "" : "\n      -> ") + path;
    }
    return path;
}

struct Findings {
    std::set<std::string> avxFunctions;
    // One line per AVX function that runs legacy SSE (itself or through its calls), by name.
    std::map<std::string, std::string> legacyInAvx;
    // One line per load-time initializer that reaches AVX code.
    std::map<std::string, std::string> avxAtLoad;
    // One line per function outside the AVX levels that calls or jumps to AVX code directly;
    // baseline code reaches it only through the level tables, after the CPU was asked.
    std::map<std::string, std::string> avxFromBaseline;
};

// Code of an AVX level: named in its level's namespace (or, in the fixture, for AVX).
bool InAvxLevel(const std::string& name) {
    return name.find("avx") != std::string::npos || name.find("Avx") != std::string::npos;
}

Findings Check(const Disassembly& d) {
    Findings findings;
    for (int i = 0; i < static_cast<int>(d.functions.size()); ++i) {
        const Function& f = d.functions[i];
        if (!f.inText) {
            continue;
        }
        // GCC's load-time initializers: _GLOBAL__sub_I_<name>, demangled as _sub_I_<name> when
        // the name is a number (the sanitizers' ones).
        const bool initializer = f.name.rfind("_GLOBAL__sub_I", 0) == 0 || f.name.rfind("_sub_I_", 0) == 0;
        if (f.avxExample.empty() && !InAvxLevel(f.name)) {
            // An inline helper used by baseline and AVX files alike may be linked as its AVX copy.
            for (std::uint64_t target : f.targets) {
                const int next = d.Resolve(target);
                if (next >= 0 && next != i && !d.functions[next].avxExample.empty()) {
                    findings.avxFromBaseline.emplace(f.name, f.name + "\n      -> " + d.functions[next].name +
                                                                 "\n      runs `" +
                                                                 d.functions[next].avxExample + "`");
                    break;
                }
            }
        }
        if (f.avxExample.empty() && !initializer) {
            continue;
        }
        if (!f.avxExample.empty()) {
            findings.avxFunctions.insert(f.name);
        }
        const std::map<int, int> reached = Reach(d, i);
        for (const auto& entry : reached) {
            const Function& g = d.functions[entry.first];
            if (!f.avxExample.empty() && !g.legacyExample.empty()) {
                findings.legacyInAvx.emplace(f.name, Path(d, reached, entry.first) + "\n      runs `" +
                                                         g.legacyExample + "`");
                break;
            }
            if (initializer && !g.avxExample.empty()) {
                findings.avxAtLoad.emplace(f.name, Path(d, reached, entry.first) + "\n      runs `" +
                                                       g.avxExample + "`");
                break;
            }
        }
    }
    return findings;
}

std::string Describe(const std::map<std::string, std::string>& lines) {
    std::string text;
    for (const auto& entry : lines) {
        text += "  " + entry.second + "\n";
    }
    return text;
}

bool HasKeyContaining(const std::map<std::string, std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& entry) { return entry.first.find(part) != std::string::npos; });
}

TEST(VectorEncoding, CheckerFindsLegacySseReachedFromAvxCodeInTheFixture) {
    const Disassembly d = Disassemble(KELVANE_ENCODING_FIXTURE);
    ASSERT_TRUE(d.error.empty()) << d.error;
    const Findings findings = Check(d);
    for (const char* avx : {"AvxAlone", "AvxCallsSse", "AvxCallsPlainThenSse", "AvxCallsAvx"}) {
        EXPECT_TRUE(std::any_of(findings.avxFunctions.begin(), findings.avxFunctions.end(),
                                [&](const std::string& name) { return name.find(avx) != std::string::npos; }))
            << avx << " not seen as AVX code";
    }
    // Directly, and through a function without vector instructions of its own.
    EXPECT_TRUE(HasKeyContaining(findings.legacyInAvx, "AvxCallsSse")) << Describe(findings.legacyInAvx);
    EXPECT_TRUE(HasKeyContaining(findings.legacyInAvx, "AvxCallsPlainThenSse")) << Describe(findings.legacyInAvx);
    EXPECT_FALSE(HasKeyContaining(findings.legacyInAvx, "AvxCallsAvx")) << Describe(findings.legacyInAvx);
    EXPECT_FALSE(HasKeyContaining(findings.legacyInAvx, "AvxAlone")) << Describe(findings.legacyInAvx);
    // The fixture's initializer calls an AVX function when the library loads.
    EXPECT_EQ(findings.avxAtLoad.size(), 1u) << Describe(findings.avxAtLoad);
    EXPECT_TRUE(HasKeyContaining(findings.avxFromBaseline, "BaselineCallsHelper")) << Describe(findings.avxFromBaseline);
    EXPECT_FALSE(HasKeyContaining(findings.avxFromBaseline, "PlainThenSse")) << Describe(findings.avxFromBaseline);
}

TEST(VectorEncoding, ImageLibraryRunsNoLegacySseInsideAvxCodeAndNoAvxAtLoad) {
    const Disassembly d = Disassemble(KELVANE_IMAGE_LIBRARY);
    ASSERT_TRUE(d.error.empty()) << d.error;
    const Findings findings = Check(d);
    // The library has AVX2 and AVX-512 kernels whatever the machine that built it.
    EXPECT_TRUE(std::any_of(findings.avxFunctions.begin(), findings.avxFunctions.end(),
                            [](const std::string& name) { return name.find("Demosaic8") != std::string::npos; }))
        << "no AVX demosaic kernel found: the check would pass vacuously";
    EXPECT_TRUE(findings.legacyInAvx.empty()) << "AVX code reaching legacy-encoded SSE:\n"
                                              << Describe(findings.legacyInAvx);
    EXPECT_TRUE(findings.avxAtLoad.empty()) << "AVX code run when the library loads:\n"
                                            << Describe(findings.avxAtLoad);
    EXPECT_TRUE(findings.avxFromBaseline.empty()) << "AVX code called directly from baseline code:\n"
                                                  << Describe(findings.avxFromBaseline);
}

}  // namespace
