// No AVX code of the image library runs legacy-encoded (non-VEX) SSE instructions: on many CPUs
// each switch between the two encodings while the upper halves of the vector registers are in
// use costs a state change, and an AVX kernel calling an SSE-compiled helper ran no faster than
// plain C++. The check reads the built library's disassembly and its ELF tables, so it holds on
// any CPU: every function with AVX instructions, and every function it calls or jumps to inside
// the library (followed to the end), must be free of legacy SSE. What runs when the library
// loads (its .init_array and the compiler's initializers) must not need AVX at all.
//
// Calls and jumps through pointers are followed too. A branch through a fixed slot (a GOT or
// PLT entry, a pointer in relocation-read-only data, also loaded into a register just before
// in straight-line code) goes where the slot's relocation points. A switch's jump table is read
// from the file and stays inside its function. Any other indirect branch may reach every
// function whose address the library takes (in a relocation, in an address its code computes)
// or exports; a pointer in writable data counts as any other. What it cannot see: code outside
// the library (the C library's memcpy, a caller's callback), addresses made by arithmetic it
// does not recognise, and whether a given CPU charges for the switch at all.
//
// The checker is first shown to find what it looks for in a small fixture library of known
// encodings.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Where a pointer slot of the library leads.
struct SlotTarget {
    enum Kind { Inside, Outside, Unknown } kind = Outside;
    std::uint64_t address = 0;  // for Inside
};

// The parts of a shared library's ELF file the check needs: section contents, the dynamic
// relocations by slot, what runs at load, what it exports.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0 ||
            bytes_[EI_CLASS] != ELFCLASS64) {
            error = "not a 64-bit ELF file: " + path;
            return;
        }
        const auto* header = At<Elf64_Ehdr>(0);
        for (unsigned i = 0; i < header->e_shnum; ++i) {
            sections_.push_back(*At<Elf64_Shdr>(header->e_shoff + i * std::uint64_t(header->e_shentsize)));
        }
        for (unsigned i = 0; i < header->e_phnum; ++i) {
            const auto* segment = At<Elf64_Phdr>(header->e_phoff + i * std::uint64_t(header->e_phentsize));
            if (segment->p_type == PT_GNU_RELRO) {
                relroBegin_ = segment->p_vaddr;
                relroEnd_ = segment->p_vaddr + segment->p_memsz;
            }
        }
        const char* names = header->e_shstrndx < sections_.size()
                                ? reinterpret_cast<const char*>(&bytes_[sections_[header->e_shstrndx].sh_offset])
                                : "";
        for (const Elf64_Shdr& s : sections_) {
            const std::string name = names + s.sh_name;
            if (name == ".got.plt") {
                gotPlt_ = &s;
            } else if (name == ".init_array") {
                initArray_ = &s;
            }
            if (s.sh_type == SHT_RELA) {
                ReadRelocations(s);
            } else if (s.sh_type == SHT_DYNSYM) {
                ReadExports(s);
            }
        }
    }

    std::string error;
    std::vector<std::uint64_t> exported;  // addresses of the functions the library defines for others

    // Addresses of the functions in .init_array, which run when the library loads.
    std::vector<std::uint64_t> LoadTimeFunctions() const {
        std::vector<std::uint64_t> functions;
        for (std::uint64_t slot = initArray_ ? initArray_->sh_addr : 0;
             initArray_ && slot < initArray_->sh_addr + initArray_->sh_size; slot += 8) {
            const SlotTarget target = Slot(slot);
            if (target.kind == SlotTarget::Inside) {
                functions.push_back(target.address);
            }
        }
        return functions;
    }

    // Where the pointer at slot leads once the library is loaded.
    SlotTarget Slot(std::uint64_t slot) const {
        const auto it = relocations_.find(slot);
        if (it != relocations_.end()) {
            return it->second;
        }
        std::uint64_t value = 0;
        Read(slot, &value, sizeof value);
        return value != 0 ? SlotTarget{SlotTarget::Inside, value} : SlotTarget{};
    }

    // Whether nothing but the dynamic linker writes the slot: read-only after relocation, or a
    // PLT slot (written once, to its relocation's target).
    bool SlotFixed(std::uint64_t slot) const {
        return (slot >= relroBegin_ && slot < relroEnd_) ||
               (gotPlt_ != nullptr && slot >= gotPlt_->sh_addr && slot < gotPlt_->sh_addr + gotPlt_->sh_size);
    }

    // Whether address lies in data the program cannot write or run (.rodata and the like).
    bool InReadOnlyData(std::uint64_t address) const {
        const Elf64_Shdr* s = SectionAt(address);
        return s != nullptr && s->sh_type == SHT_PROGBITS && (s->sh_flags & (SHF_WRITE | SHF_EXECINSTR)) == 0;
    }

    bool Read(std::uint64_t address, void* out, std::size_t n) const {
        const Elf64_Shdr* s = SectionAt(address);
        if (s == nullptr || s->sh_type == SHT_NOBITS || address + n > s->sh_addr + s->sh_size ||
            s->sh_offset + (address - s->sh_addr) + n > bytes_.size()) {
            return false;
        }
        std::memcpy(out, &bytes_[s->sh_offset + (address - s->sh_addr)], n);
        return true;
    }

    // Every in-library address a relocation stores.
    std::vector<std::uint64_t> RelocatedAddresses() const {
        std::vector<std::uint64_t> addresses;
        for (const auto& entry : relocations_) {
            if (entry.second.kind == SlotTarget::Inside) {
                addresses.push_back(entry.second.address);
            }
        }
        return addresses;
    }

    bool AnyUnknownSlot() const {
        return std::any_of(relocations_.begin(), relocations_.end(),
                           [](const auto& entry) { return entry.second.kind == SlotTarget::Unknown; });
    }

private:
    template <typename T>
    const T* At(std::uint64_t offset) const {
        return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(&bytes_[offset]) : nullptr;
    }

    const Elf64_Shdr* SectionAt(std::uint64_t address) const {
        for (const Elf64_Shdr& s : sections_) {
            if ((s.sh_flags & SHF_ALLOC) != 0 && address >= s.sh_addr && address < s.sh_addr + s.sh_size) {
                return &s;
            }
        }
        return nullptr;
    }

    const Elf64_Sym* Symbol(const Elf64_Shdr& table, std::uint64_t index) const {
        return index * sizeof(Elf64_Sym) < table.sh_size ? At<Elf64_Sym>(table.sh_offset + index * sizeof(Elf64_Sym))
                                                         : nullptr;
    }

    void ReadRelocations(const Elf64_Shdr& s) {
        const Elf64_Shdr* symbols = s.sh_link < sections_.size() ? &sections_[s.sh_link] : nullptr;
        for (std::uint64_t offset = s.sh_offset; offset + sizeof(Elf64_Rela) <= s.sh_offset + s.sh_size;
             offset += sizeof(Elf64_Rela)) {
            const auto* r = At<Elf64_Rela>(offset);
            if (r == nullptr) {
                break;
            }
            SlotTarget target;
            const auto type = ELF64_R_TYPE(r->r_info);
            const Elf64_Sym* symbol = symbols ? Symbol(*symbols, ELF64_R_SYM(r->r_info)) : nullptr;
            const bool defined = symbol != nullptr && symbol->st_shndx != SHN_UNDEF;
            if (type == R_X86_64_RELATIVE) {
                target = {SlotTarget::Inside, static_cast<std::uint64_t>(r->r_addend)};
            } else if (type == R_X86_64_IRELATIVE) {
                target = {SlotTarget::Unknown, 0};  // whatever the resolver picks
            } else if ((type == R_X86_64_64 || type == R_X86_64_GLOB_DAT || type == R_X86_64_JUMP_SLOT) && defined) {
                // The library's own definition; another module may interpose it, and that one is
                // outside anyway.
                const std::uint64_t addend = type == R_X86_64_64 ? static_cast<std::uint64_t>(r->r_addend) : 0;
                target = ELF64_ST_TYPE(symbol->st_info) == STT_GNU_IFUNC
                             ? SlotTarget{SlotTarget::Unknown, 0}
                             : SlotTarget{SlotTarget::Inside, symbol->st_value + addend};
            }
            relocations_[r->r_offset] = target;
        }
    }

    void ReadExports(const Elf64_Shdr& s) {
        for (std::uint64_t i = 1; const Elf64_Sym* symbol = Symbol(s, i); ++i) {
            const unsigned type = ELF64_ST_TYPE(symbol->st_info);
            if (symbol->st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC)) {
                exported.push_back(symbol->st_value);
            }
        }
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<Elf64_Shdr> sections_;
    std::map<std::uint64_t, SlotTarget> relocations_;
    std::uint64_t relroBegin_ = 0, relroEnd_ = 0;
    const Elf64_Shdr* gotPlt_ = nullptr;
    const Elf64_Shdr* initArray_ = nullptr;
};

struct Instruction {
    std::uint64_t address = 0;
    std::string mnemonic, operands;  // objdump's comment dropped
    std::uint64_t named = 0;         // the address objdump's comment names ("# 33000 <...>"), or 0
};

// A call or jump through a register or memory.
struct IndirectBranch {
    std::size_t index = 0;  // into the function's instructions
    bool call = false;
};

struct Function {
    std::string name;
    std::uint64_t start = 0;
    bool inText = false;            // in the library's own code (not a PLT stub)
    std::string avxExample;         // an instruction in the VEX or EVEX encoding, if any
    std::string legacyExample;      // a legacy-encoded SSE instruction, if any
    std::vector<std::uint64_t> targets;  // of direct calls and jumps
    std::vector<Instruction> code;
    std::vector<IndirectBranch> indirect;

    std::uint64_t last() const { return code.empty() ? start : code.back().address; }
};

// Classifies one instruction ("mnemonic operands  # comment", AT&T syntax) into the function.
void Classify(std::uint64_t address, const std::string& text, Function& f) {
    static const std::set<std::string> kPrefixes = {"rep", "repz", "repe", "repnz", "repne", "lock",
                                                    "notrack", "bnd", "data16", "addr32", "cs", "ds"};
    Instruction instruction;
    instruction.address = address;
    const std::size_t hash = text.find('#');
    if (hash != std::string::npos) {  // objdump's comments name the addresses of rip-relative operands
        static const std::regex kNamed("^#\\s*([0-9a-f]+) <");
        std::smatch m;
        const std::string comment = text.substr(hash);
        if (std::regex_search(comment, m, kNamed)) {
            instruction.named = std::stoull(m[1].str(), nullptr, 16);
        }
    }
    std::string rest = text.substr(0, hash);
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
    const std::size_t operands = rest.find_first_not_of(" \t");
    instruction.mnemonic = mnemonic;
    instruction.operands = operands == std::string::npos ? std::string() : rest.substr(operands);
    instruction.operands.erase(instruction.operands.find_last_not_of(" \t") + 1);
    const bool branch = mnemonic.rfind("call", 0) == 0 || mnemonic[0] == 'j';
    if (branch && instruction.operands.rfind('*', 0) == 0) {
        f.indirect.push_back({f.code.size(), mnemonic.rfind("call", 0) == 0});
    } else if (branch) {
        // Direct calls and jumps: "call   1d450 <name>", "jmp    1e2a0 <name+0x40>", "jne ...".
        static const std::regex kTarget("^([0-9a-f]+) <");
        std::smatch m;
        if (std::regex_search(instruction.operands, m, kTarget)) {
            f.targets.push_back(std::stoull(m[1].str(), nullptr, 16));  // jumps within f are dropped later
        }
    }
    f.code.push_back(std::move(instruction));
}

// How an indirect branch was followed, for the findings.
struct Edge {
    int from = -1;
    std::string how;  // empty for a direct call or jump
};

struct Disassembly {
    std::vector<Function> functions;  // by start address
    ElfFile elf;
    std::string error;
    std::set<int> addressTaken;  // functions a pointer may hold: see FindAddressTaken

    explicit Disassembly(const std::string& path) : elf(path) {}

    // The function holding address, or -1.
    int At(std::uint64_t address) const {
        const auto it = std::upper_bound(functions.begin(), functions.end(), address,
                                         [](std::uint64_t a, const Function& f) { return a < f.start; });
        if (it == functions.begin()) {
            return -1;
        }
        const int at = static_cast<int>(it - functions.begin()) - 1;
        return address <= functions[at].last() ? at : -1;
    }

    // The library's own function that a call or jump to address runs, or -1 outside the
    // library. A PLT stub is followed through its slot.
    int Resolve(std::uint64_t address) const {
        const int at = At(address);
        if (at < 0 || functions[at].inText) {
            return at;
        }
        for (const IndirectBranch& branch : functions[at].indirect) {
            const Instruction& jump = functions[at].code[branch.index];
            if (jump.operands.find("(%rip)") != std::string::npos && jump.named != 0) {
                const SlotTarget target = elf.Slot(jump.named);
                return target.kind == SlotTarget::Inside ? At(target.address) : -1;
            }
        }
        return -1;
    }

    // The functions an indirect branch of f may run: exact for fixed slots and jump tables.
    // Sets anything when it may run any function whose address is taken.
    std::vector<int> IndirectTargets(int f, const IndirectBranch& branch, bool& anything, std::string& how) const {
        const Function& function = functions[f];
        const Instruction& at = function.code[branch.index];
        anything = false;
        std::uint64_t slot = 0;
        if (at.operands.find("(%rip)") != std::string::npos) {
            slot = at.named;
        } else if (std::regex_match(at.operands, std::regex("\\*%r[a-z0-9]+"))) {
            const std::string reg = at.operands.substr(1);
            if (!branch.call && JumpTableStaysInside(f, branch.index, reg)) {
                how = "";
                return {};
            }
            slot = SlotLoadedInto(function, branch.index, reg);
        }
        if (slot == 0 || !elf.SlotFixed(slot)) {
            anything = true;
            how = "`" + at.mnemonic + " " + at.operands + "`, any function whose address is taken";
            return {};
        }
        const SlotTarget target = elf.Slot(slot);
        if (target.kind == SlotTarget::Unknown) {
            anything = true;
            how = "`" + at.mnemonic + " " + at.operands + "` through a resolver's choice";
            return {};
        }
        how = "`" + at.mnemonic + " " + at.operands + "` through the pointer at " + Hex(slot);
        const int next = target.kind == SlotTarget::Inside ? Resolve(target.address) : -1;
        return next >= 0 ? std::vector<int>{next} : std::vector<int>{};
    }

    static std::string Hex(std::uint64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
        return text;
    }

private:
    // Whether a register of the same family as reg (rax: eax, ax, al) appears in operands.
    static bool Mentions(const std::string& operands, const std::string& reg) {
        static const std::map<std::string, std::vector<std::string>> kFamilies = {
            {"rax", {"%rax", "%eax", "%ax", "%al", "%ah"}}, {"rbx", {"%rbx", "%ebx", "%bx", "%bl", "%bh"}},
            {"rcx", {"%rcx", "%ecx", "%cx", "%cl", "%ch"}}, {"rdx", {"%rdx", "%edx", "%dx", "%dl", "%dh"}},
            {"rsi", {"%rsi", "%esi", "%si", "%sil"}},       {"rdi", {"%rdi", "%edi", "%di", "%dil"}},
            {"rbp", {"%rbp", "%ebp", "%bp", "%bpl"}},       {"rsp", {"%rsp", "%esp", "%sp", "%spl"}}};
        const std::string name = reg.substr(1);
        const auto family = kFamilies.find(name);
        if (family == kFamilies.end()) {  // r8..r15 and their r8d, r8w, r8b
            return std::regex_search(operands, std::regex("%" + name + "[dwb]?\\b"));
        }
        return std::any_of(family->second.begin(), family->second.end(), [&](const std::string& alias) {
            return std::regex_search(operands, std::regex(alias + "\\b"));
        });
    }

    // Whether a jump of f lands at address (so that code before it may not run first).
    bool JumpedTo(const Function& f, std::uint64_t address) const {
        return std::find(f.targets.begin(), f.targets.end(), address) != f.targets.end();
    }

    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // The slot from which straight-line code just before instruction index loads reg, or 0:
    // "mov 0x..(%rip),%reg", or through the GOT "mov 0x..(%rip),%reg; mov (%reg),%reg", with
    // only tests of reg and instructions without it in between.
    std::uint64_t SlotLoadedInto(const Function& f, std::size_t index, const std::string& reg) const {
        bool throughGot = false;
        for (std::size_t i = index; i-- > 0;) {
            const Instruction& before = f.code[i];
            if (JumpedTo(f, f.code[i + 1].address) || before.mnemonic.rfind("call", 0) == 0) {
                return 0;
            }
            if (!Mentions(before.operands, reg)) {
                continue;
            }
            if (before.mnemonic == "test" || before.mnemonic == "cmp") {
                continue;
            }
            if (before.mnemonic == "mov" && before.operands == "(" + reg + ")," + reg && !throughGot) {
                throughGot = true;
                continue;
            }
            if (before.mnemonic != "mov" || !EndsWith(before.operands, "(%rip)," + reg) || before.named == 0) {
                return 0;
            }
            if (!throughGot) {
                return before.named;
            }
            // The GOT entry holds the address of the slot.
            if (!elf.SlotFixed(before.named)) {
                return 0;
            }
            const SlotTarget slot = elf.Slot(before.named);
            return slot.kind == SlotTarget::Inside ? slot.address : 0;
        }
        return 0;
    }

    // Whether instruction index of f ("jmp *%reg") is the dispatch of a switch: reg was just
    // formed as table + table[i] ("movslq (%base,%i,4),%reg; add %base,%reg"), and every table
    // the function addresses in read-only data holds only offsets into f or its cold part.
    bool JumpTableStaysInside(int f, std::size_t index, const std::string& reg) const {
        const Function& function = functions[f];
        if (index < 2) {
            return false;
        }
        const Instruction& add = function.code[index - 1];
        const Instruction& load = function.code[index - 2];
        std::smatch m;
        static const std::regex kAdd("^(%r[a-z0-9]+),(%r[a-z0-9]+)$");
        if (add.mnemonic != "add" || !std::regex_match(add.operands, m, kAdd) || m[2].str() != reg) {
            return false;
        }
        const std::string base = m[1].str();
        if (load.mnemonic != "movslq" || load.operands.rfind("(" + base + ",", 0) != 0 ||
            load.operands.find(",4)," + reg) == std::string::npos || JumpedTo(function, add.address) ||
            JumpedTo(function, function.code[index].address)) {
            return false;
        }
        const int cold = ColdPartOf(f);
        auto inside = [&](std::uint64_t target) {
            return At(target) == f || (cold >= 0 && At(target) == cold);
        };
        bool anyTable = false;
        for (const Instruction& instruction : function.code) {
            if (instruction.mnemonic != "lea" || instruction.named == 0 || !elf.InReadOnlyData(instruction.named)) {
                continue;
            }
            // Entries until the first that leads elsewhere: the next table or other data.
            std::int32_t entry = 0;
            int entries = 0;
            while (elf.Read(instruction.named + 4 * std::uint64_t(entries), &entry, sizeof entry) &&
                   inside(instruction.named + static_cast<std::int64_t>(entry))) {
                ++entries;
            }
            anyTable = anyTable || entries > 0;
        }
        return anyTable;
    }

    int ColdPartOf(int f) const {
        const std::string cold = functions[f].name + ".cold";
        for (int i = 0; i < static_cast<int>(functions.size()); ++i) {
            if (functions[i].name == cold) {
                return i;
            }
        }
        return -1;
    }
};

// Functions a pointer may hold: those the relocations point into, those whose address code
// computes (rip-relative operands outside calls and jumps), and the exported ones.
void FindAddressTaken(Disassembly& d) {
    auto take = [&](std::uint64_t address) {
        const int at = d.At(address);
        if (at >= 0 && d.functions[at].inText) {
            d.addressTaken.insert(at);
        }
    };
    for (std::uint64_t address : d.elf.RelocatedAddresses()) {
        take(address);
    }
    for (std::uint64_t address : d.elf.exported) {
        take(address);
    }
    for (const Function& f : d.functions) {
        for (const Instruction& instruction : f.code) {
            const bool branch = instruction.mnemonic.rfind("call", 0) == 0 || instruction.mnemonic[0] == 'j';
            if (instruction.named != 0 && !branch && instruction.operands.find("(%rip)") != std::string::npos) {
                take(instruction.named);
            }
        }
    }
}

Disassembly Disassemble(const std::string& path) {
    Disassembly d(path);
    if (!d.elf.error.empty()) {
        d.error = d.elf.error;
        return d;
    }
    const std::string command = std::string(KELVANE_OBJDUMP) + " -d -w -C --no-show-raw-insn '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        d.error = "cannot run " + command;
        return d;
    }
    const std::regex header("^([0-9a-f]+) <(.*)>:$");
    const std::regex instruction("^\\s*([0-9a-f]+):\\t(.*)$");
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
            Classify(std::stoull(m[1].str(), nullptr, 16), m[2].str(), d.functions.back());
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
    FindAddressTaken(d);
    return d;
}

// The functions that root reaches by calls and jumps inside the library, direct and through
// pointers, root first, each with the edge it was reached by.
std::map<int, Edge> Reach(const Disassembly& d, int root) {
    std::map<int, Edge> from{{root, Edge{}}};
    std::deque<int> queue{root};
    bool anythingAdded = false;
    while (!queue.empty()) {
        const int at = queue.front();
        queue.pop_front();
        for (std::uint64_t target : d.functions[at].targets) {
            const int next = d.Resolve(target);
            if (next >= 0 && next != at && from.emplace(next, Edge{at, ""}).second) {
                queue.push_back(next);
            }
        }
        for (const IndirectBranch& branch : d.functions[at].indirect) {
            bool anything = false;
            std::string how;
            std::vector<int> next = d.IndirectTargets(at, branch, anything, how);
            if (anything && !anythingAdded) {
                anythingAdded = true;
                next.assign(d.addressTaken.begin(), d.addressTaken.end());
            }
            for (int n : next) {
                if (n != at && from.emplace(n, Edge{at, how}).second) {
                    queue.push_back(n);
                }
            }
        }
    }
    return from;
}

std::string Path(const Disassembly& d, const std::map<int, Edge>& from, int to) {
    std::string path;
    for (int at = to; at >= 0;) {
        const Edge& edge = from.at(at);
        const std::string step = d.functions[at].name + (edge.how.empty() ? "" : "  (" + edge.how + ")");
        path = (edge.from >= 0 ? "\n      -> " : "") + step + path;
        at = edge.from;
    }
    return path;
}

struct Findings {
    std::set<std::string> avxFunctions;
    // One line per AVX function that runs legacy SSE (itself or through its calls), by name.
    std::map<std::string, std::string> legacyInAvx;
    // One line per load-time function that reaches AVX code.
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
    std::set<int> atLoad;
    for (std::uint64_t address : d.elf.LoadTimeFunctions()) {
        atLoad.insert(d.Resolve(address));
    }
    for (int i = 0; i < static_cast<int>(d.functions.size()); ++i) {
        const Function& f = d.functions[i];
        if (!f.inText) {
            continue;
        }
        // GCC's load-time initializers: _GLOBAL__sub_I_<name>, demangled as _sub_I_<name> when
        // the name is a number (the sanitizers' ones). Most are in .init_array; all count.
        const bool initializer =
            atLoad.count(i) != 0 || f.name.rfind("_GLOBAL__sub_I", 0) == 0 || f.name.rfind("_sub_I_", 0) == 0;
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
        const std::map<int, Edge> reached = Reach(d, i);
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

const std::string* FindingFor(const std::map<std::string, std::string>& lines, const std::string& name) {
    const auto it = lines.find(name);
    return it == lines.end() ? nullptr : &it->second;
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
    EXPECT_TRUE(FindingFor(findings.legacyInAvx, "AvxCallsSse")) << Describe(findings.legacyInAvx);
    EXPECT_TRUE(FindingFor(findings.legacyInAvx, "AvxCallsPlainThenSse")) << Describe(findings.legacyInAvx);
    EXPECT_FALSE(FindingFor(findings.legacyInAvx, "AvxCallsAvx")) << Describe(findings.legacyInAvx);
    EXPECT_FALSE(FindingFor(findings.legacyInAvx, "AvxAlone")) << Describe(findings.legacyInAvx);
    // The fixture's initializer calls an AVX function when the library loads, and so does a
    // constructor function named like any other, found only through .init_array.
    EXPECT_EQ(findings.avxAtLoad.size(), 2u) << Describe(findings.avxAtLoad);
    EXPECT_TRUE(HasKeyContaining(findings.avxAtLoad, "PrepareAtLoad")) << Describe(findings.avxAtLoad);
    EXPECT_TRUE(HasKeyContaining(findings.avxFromBaseline, "BaselineCallsHelper")) << Describe(findings.avxFromBaseline);
    EXPECT_FALSE(HasKeyContaining(findings.avxFromBaseline, "PlainThenSse")) << Describe(findings.avxFromBaseline);
}

// Branches through pointers: each row an AVX function of the fixture, whether it reaches legacy
// SSE, and how the path must show it was followed.
TEST(VectorEncoding, CheckerFollowsCallsAndJumpsThroughPointersInTheFixture) {
    const Disassembly d = Disassemble(KELVANE_ENCODING_FIXTURE);
    ASSERT_TRUE(d.error.empty()) << d.error;
    const Findings findings = Check(d);
    struct Case {
        const char* function;
        bool reachesLegacy;
        const char* pathShows;  // for the ones that do
    } const cases[] = {
        // A slot in relocation-read-only data that holds the SSE function: followed exactly.
        {"AvxCallsSseThroughFixedSlot", true, "through the pointer at"},
        // The same with an AVX function in the slot: nothing else is assumed.
        {"AvxCallsAvxThroughFixedSlot", false, ""},
        // A pointer picked from a table by index: any function whose address is taken.
        {"AvxCallsThroughTable", true, "any function whose address is taken"},
        // A pointer in writable data may have been changed since: the same.
        {"AvxCallsThroughWritableSlot", true, "any function whose address is taken"},
        // A tail call through a pointer handed in by the caller.
        {"AvxJumpsThroughArgument", true, "any function whose address is taken"},
        // A switch's jump table stays inside its function.
        {"AvxSwitch", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_TRUE(findings.avxFunctions.count(c.function) != 0) << "not seen as AVX code";
        const std::string* path = FindingFor(findings.legacyInAvx, c.function);
        EXPECT_EQ(path != nullptr, c.reachesLegacy) << Describe(findings.legacyInAvx);
        if (path != nullptr && c.reachesLegacy) {
            EXPECT_NE(path->find(c.pathShows), std::string::npos) << *path;
        }
    }
    // The switch really is compiled to a jump table, or the row above would prove nothing.
    const auto sw = std::find_if(d.functions.begin(), d.functions.end(),
                                 [](const Function& f) { return f.name == "AvxSwitch"; });
    ASSERT_NE(sw, d.functions.end());
    EXPECT_FALSE(sw->indirect.empty()) << "AvxSwitch has no jump table";
}

TEST(VectorEncoding, ImageLibraryRunsNoLegacySseInsideAvxCodeAndNoAvxAtLoad) {
    const Disassembly d = Disassemble(KELVANE_IMAGE_LIBRARY);
    ASSERT_TRUE(d.error.empty()) << d.error;
    const Findings findings = Check(d);
    // The library has AVX2 and AVX-512 kernels whatever the machine that built it, and the
    // level tables take the address of every level's kernels.
    EXPECT_TRUE(std::any_of(findings.avxFunctions.begin(), findings.avxFunctions.end(),
                            [](const std::string& name) { return name.find("Demosaic8") != std::string::npos; }))
        << "no AVX demosaic kernel found: the check would pass vacuously";
    EXPECT_TRUE(std::any_of(d.addressTaken.begin(), d.addressTaken.end(),
                            [&](int f) { return d.functions[f].name.find("ssse3::Demosaic8") != std::string::npos; }))
        << "the SSSE3 kernels' addresses are not seen as taken: an indirect call would pass vacuously";
    EXPECT_TRUE(findings.legacyInAvx.empty()) << "AVX code reaching legacy-encoded SSE:\n"
                                              << Describe(findings.legacyInAvx);
    EXPECT_TRUE(findings.avxAtLoad.empty()) << "AVX code run when the library loads:\n"
                                            << Describe(findings.avxAtLoad);
    EXPECT_TRUE(findings.avxFromBaseline.empty()) << "AVX code called directly from baseline code:\n"
                                                  << Describe(findings.avxFromBaseline);
}

}  // namespace
