/*
 * Looks for damage in an ELF file that would make the dynamic loader read or write outside the
 * file's segments, without loading it. SharedObjectProblem checks the header, then the program
 * headers against the file's size, and hands the segments to DynamicProblem. That builds a
 * LoadMap, which turns the addresses in the dynamic section into file offsets, and follows them to
 * the hash, symbol, string, relocation and function tables. The first problem found is returned as
 * text, and an empty string means none was found. The order counts, since later steps size their
 * buffers by lengths that earlier ones have bounded.
 */
#include "shared_object_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace torv_impl {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
using Header = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
using Dynamic = Elf64_Dyn;
using Rela = Elf64_Rela;
using Rel = Elf64_Rel;
using Symbol = Elf64_Sym;
using Address = Elf64_Addr;
constexpr unsigned char kClass = ELFCLASS64;
// The symbol index is the upper 32 bits: an info of 0x500000007 names symbol 5 with relocation
// type 7.
std::uint64_t SymbolOf(std::uint64_t info) { return ELF64_R_SYM(info); }
#else
using Header = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
using Dynamic = Elf32_Dyn;
using Rela = Elf32_Rela;
using Rel = Elf32_Rel;
using Symbol = Elf32_Sym;
using Address = Elf32_Addr;
constexpr unsigned char kClass = ELFCLASS32;
// Here the symbol index is all but the lowest 8 bits: 0x507 names symbol 5 with relocation type 7.
std::uint64_t SymbolOf(std::uint64_t info) { return ELF32_R_SYM(info); }
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The structures are read as raw bytes without swapping, so only a file in this machine's own byte
// order can be understood.
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// The machine of this build; 0 where unknown, which skips that check.
#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#else
constexpr unsigned kMachine = 0;
#endif

class File {
public:
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; such a file is then
    // refused as not regular.
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, possibly after its number has gone to
    // another file.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Fd() const { return fd_; }
    // Reads exactly size bytes at offset.
    bool ReadAt(std::uint64_t offset, void* buffer, size_t size) const {
        auto* bytes = static_cast<char*>(buffer);
        while (size > 0) {
            // pread may deliver fewer bytes than asked for, so the loop moves on by what it got.
            // It leaves the descriptor's own position alone, so reads can come in any order.
            const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // 0 is the end of the file: a short read is a failure, and the buffer may then be
            // partly filled.
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// The loadable segments of a file, to find what the loader maps at an address.
class LoadMap {
public:
    // Keeps a reference to the file, which must outlive this object, but its own copy of the
    // segments.
    LoadMap(const File& file, std::vector<ProgramHeader> loads) : file_(file), loads_(std::move(loads)) {}

    // The file offset of size bytes at address, when one segment holds them all in its
    // file-backed part; the loader reads zeros or unmapped memory anywhere else.
    bool FileOffset(std::uint64_t address, std::uint64_t size, std::uint64_t* offset) const {
        // The tests subtract instead of adding, so that a huge address or size from a damaged file
        // cannot wrap around and pass. With p_vaddr 0x1000, p_filesz 0x500 and p_offset 0x200,
        // 0x100 bytes at 0x1400 just fit and give offset 0x600; one byte more is refused.
        for (const ProgramHeader& load : loads_) {
            if (address >= load.p_vaddr && address - load.p_vaddr <= load.p_filesz &&
                size <= load.p_filesz - (address - load.p_vaddr)) {
                *offset = load.p_offset + (address - load.p_vaddr);
                return true;
            }
        }
        return false;
    }

    // Whether size bytes at address lie in the memory image of a writable segment.
    bool Writable(std::uint64_t address, std::uint64_t size) const {
        // Measured by p_memsz instead of p_filesz, since relocations may also write into the
        // zero-filled part that has no bytes in the file.
        for (const ProgramHeader& load : loads_) {
            if ((load.p_flags & PF_W) != 0 && address >= load.p_vaddr && address - load.p_vaddr <= load.p_memsz &&
                size <= load.p_memsz - (address - load.p_vaddr)) {
                return true;
            }
        }
        return false;
    }

    bool Read(std::uint64_t address, void* buffer, size_t size) const {
        std::uint64_t offset = 0;
        return FileOffset(address, size, &offset) && file_.ReadAt(offset, buffer, size);
    }

private:
    const File& file_;
    std::vector<ProgramHeader> loads_;
};

// The number of dynamic symbols as the GNU hash table gives it: one past the last symbol of
// the last chain. 0 when the table hashes no symbol (the count is then unknown); false when
// the table cannot be read.
bool SymbolCountOfGnuHash(const LoadMap& map, std::uint64_t table, std::uint64_t* symbols) {
    *symbols = 0;
    std::uint32_t head[4] = {0, 0, 0, 0};  // buckets, first hashed symbol, bloom words, bloom shift
    if (!map.Read(table, head, sizeof head) || head[0] == 0) {
        return false;
    }
    // The buckets follow the four head words and the bloom filter, whose words are as wide as an
    // address: with 2 bloom words on a 64-bit build they start 16 + 16 = 32 bytes into the table.
    const std::uint64_t buckets = table + sizeof head + std::uint64_t{head[2]} * sizeof(Address);
    std::uint64_t offset = 0;
    // Done before the vector is made, so that a damaged bucket count cannot ask for more memory
    // than the segment has bytes in the file.
    if (!map.FileOffset(buckets, std::uint64_t{head[0]} * sizeof(std::uint32_t), &offset)) {
        return false;
    }
    std::vector<std::uint32_t> bucket(head[0]);
    if (!map.Read(buckets, bucket.data(), bucket.size() * sizeof(std::uint32_t))) {
        return false;
    }
    std::uint32_t last = 0;
    // A bucket holds the index of its chain's first symbol, or 0 when empty. Chains lie one after
    // another in symbol order, so the highest start belongs to the last chain.
    for (const std::uint32_t first : bucket) {
        last = std::max(last, first);
    }
    if (last == 0) {
        return true;  // nothing hashed
    }
    // Symbols below head[1] are not hashed and have no chain entry; a lower start would make the
    // subtraction below wrap.
    if (last < head[1]) {
        return false;
    }
    const std::uint64_t chains = buckets + bucket.size() * sizeof(std::uint32_t);
    // The lowest bit of a chain entry marks the chain's end. With head[1] = 1 and a highest start
    // of 5, the walk begins at entry 4; if that is even and the next is odd, the last symbol is 6
    // and the count 7. A chain without an end runs out of the segment, where Read fails.
    for (std::uint64_t index = last;; ++index) {
        std::uint32_t hash = 0;
        if (!map.Read(chains + (index - head[1]) * sizeof hash, &hash, sizeof hash)) {
            return false;
        }
        if ((hash & 1u) != 0) {
            *symbols = index + 1;
            return true;
        }
    }
}

// The problem of one relocation table, empty when it is fine: the table lies in the file,
// its entries have the expected size, each writes into a writable segment (or the file allows
// writing into its text) and names a symbol that exists (when the count is known, not 0).
template <typename Entry>
std::string RelocationTableProblem(const LoadMap& map, const char* name, std::uint64_t address, std::uint64_t size,
                                   std::uint64_t entrySize, bool textWritable, std::uint64_t symbols) {
    // The size must be a whole number of entries, as the vector below is made from the quotient
    // but filled with the full size.
    if (entrySize != sizeof(Entry) || size % sizeof(Entry) != 0) {
        return std::string("its ") + name + " relocation table has entries of a wrong size";
    }
    std::uint64_t offset = 0;
    // Also bounds the allocation that follows: a size that passes fits into one segment's bytes in
    // the file.
    if (!map.FileOffset(address, size, &offset)) {
        return std::string("its ") + name + " relocation table lies outside the file's loadable part";
    }
    std::vector<Entry> entries(static_cast<size_t>(size / sizeof(Entry)));
    if (!map.Read(address, entries.data(), static_cast<size_t>(size))) {
        return std::string("its ") + name + " relocation table cannot be read";
    }
    for (const Entry& entry : entries) {
        if (entry.r_info == 0) {
            continue;  // a relocation of no type writes nothing
        }
        // The room checked is one address wide, whatever the relocation's type.
        if (!textWritable && !map.Writable(entry.r_offset, sizeof(Address))) {
            return std::string("a relocation of its ") + name + " table writes outside its writable segments";
        }
        // Indexes count from 0, so with 7 symbols index 6 is the last one accepted.
        if (symbols != 0 && SymbolOf(entry.r_info) >= symbols) {
            return std::string("a relocation of its ") + name + " table names a symbol that does not exist";
        }
    }
    return std::string();
}

// The problem of the dynamic section and of what it points to, empty when they are fine.
std::string DynamicProblem(const File& file, const std::vector<ProgramHeader>& segments) {
    std::vector<ProgramHeader> loads;
    const ProgramHeader* dynamic = nullptr;
    for (const ProgramHeader& segment : segments) {
        if (segment.p_type == PT_LOAD) {
            if (segment.p_filesz > segment.p_memsz) {
                return "a loadable segment holds more bytes in the file than in memory";
            }
            loads.push_back(segment);
        } else if (segment.p_type == PT_DYNAMIC) {
            // segments is not changed here, so the pointer kept to one of its elements stays
            // valid.
            if (dynamic != nullptr) {
                return "it has two dynamic sections";
            }
            dynamic = &segment;
        }
    }
    if (loads.empty()) {
        return "it has no loadable segment";
    }
    if (dynamic == nullptr) {
        return "it has no dynamic section";
    }
    const LoadMap map(file, loads);
    std::uint64_t dynamicOffset = 0;
    // The loader finds the section through its address, while the code below reads it at p_offset.
    // Requiring both to lead to the same place ensures that the bytes checked are the bytes that
    // get mapped.
    if (dynamic->p_filesz == 0 || dynamic->p_filesz > dynamic->p_memsz ||
        !map.FileOffset(dynamic->p_vaddr, dynamic->p_filesz, &dynamicOffset) || dynamicOffset != dynamic->p_offset) {
        return "its dynamic section lies outside its loadable segments";
    }
    std::vector<Dynamic> entries(static_cast<size_t>(dynamic->p_filesz / sizeof(Dynamic)));
    if (entries.empty() || !file.ReadAt(dynamic->p_offset, entries.data(), entries.size() * sizeof(Dynamic))) {
        return "its dynamic section cannot be read";
    }
    std::map<std::int64_t, std::uint64_t> tags;
    bool ended = false;
    // Entries behind DT_NULL do not count, so whatever fills the rest of the section is ignored.
    for (const Dynamic& entry : entries) {
        if (entry.d_tag == DT_NULL) {
            ended = true;
            break;
        }
        tags.emplace(static_cast<std::int64_t>(entry.d_tag), static_cast<std::uint64_t>(entry.d_un.d_val));
    }
    if (!ended) {
        return "its dynamic section has no end";
    }
    auto has = [&](std::int64_t tag) { return tags.count(tag) != 0; };
    // An absent tag reads as 0, which a present tag may hold too; where the difference matters,
    // has is asked as well.
    auto value = [&](std::int64_t tag) { return has(tag) ? tags.at(tag) : std::uint64_t{0}; };
    if (!has(DT_STRTAB) || !has(DT_STRSZ) || !has(DT_SYMTAB) || (!has(DT_HASH) && !has(DT_GNU_HASH))) {
        return "its dynamic section lacks the symbol table";
    }
    // FileOffset needs somewhere to put its result; from here on only its yes or no is used.
    std::uint64_t offset = 0;
    if (!map.FileOffset(value(DT_STRTAB), value(DT_STRSZ), &offset)) {
        return "its string table lies outside the file's loadable part";
    }
    std::uint64_t symbols = 0;
    // The older hash table states the symbol count outright, so it is preferred; the GNU table has
    // to be walked to find it.
    if (has(DT_HASH)) {
        std::uint32_t counts[2] = {0, 0};  // buckets, chain entries = symbols
        if (!map.Read(value(DT_HASH), counts, sizeof counts)) {
            return "its symbol hash table lies outside the file's loadable part";
        }
        symbols = counts[1];
    } else {
        if (!SymbolCountOfGnuHash(map, value(DT_GNU_HASH), &symbols)) {
            return "its symbol hash table lies outside the file's loadable part";
        }
    }
    if (has(DT_SYMENT) && value(DT_SYMENT) != sizeof(Symbol)) {
        return "its symbol table has entries of a wrong size";
    }
    // With the count unknown, at least the first entry must be there.
    if (!map.FileOffset(value(DT_SYMTAB), std::max<std::uint64_t>(symbols, 1) * sizeof(Symbol), &offset)) {
        return "its symbol table lies outside the file's loadable part";
    }
    // Either mark announces relocations in read-only segments, which the loader makes writable for
    // them, so the test for writable targets is dropped.
    const bool textWritable = has(DT_TEXTREL) || (value(DT_FLAGS) & DF_TEXTREL) != 0;
    // One tag of the pair is enough to start the check. The missing one counts as 0, so a size
    // without an address is looked up at address 0.
    if (has(DT_RELA) || has(DT_RELASZ)) {
        const std::string problem =
            RelocationTableProblem<Rela>(map, "RELA", value(DT_RELA), value(DT_RELASZ),
                                         has(DT_RELAENT) ? value(DT_RELAENT) : sizeof(Rela), textWritable, symbols);
        if (!problem.empty()) {
            return problem;
        }
    }
    if (has(DT_REL) || has(DT_RELSZ)) {
        const std::string problem =
            RelocationTableProblem<Rel>(map, "REL", value(DT_REL), value(DT_RELSZ),
                                        has(DT_RELENT) ? value(DT_RELENT) : sizeof(Rel), textWritable, symbols);
        if (!problem.empty()) {
            return problem;
        }
    }
    if (has(DT_JMPREL) || has(DT_PLTRELSZ)) {
        const std::string problem =
            value(DT_PLTREL) == DT_REL
                ? RelocationTableProblem<Rel>(map, "PLT", value(DT_JMPREL), value(DT_PLTRELSZ), sizeof(Rel),
                                              textWritable, symbols)
            : value(DT_PLTREL) == DT_RELA
                ? RelocationTableProblem<Rela>(map, "PLT", value(DT_JMPREL), value(DT_PLTRELSZ), sizeof(Rela),
                                               textWritable, symbols)
                : std::string("its PLT relocation table is of an unknown kind");
        if (!problem.empty()) {
            return problem;
        }
    }
    // Each table may lie in writable memory or in a segment's file-backed part; one with neither
    // tag is skipped.
    for (const auto& array : {std::make_pair(DT_INIT_ARRAY, DT_INIT_ARRAYSZ), std::make_pair(DT_FINI_ARRAY, DT_FINI_ARRAYSZ)}) {
        if ((has(array.first) || has(array.second)) && !map.Writable(value(array.first), value(array.second)) &&
            !map.FileOffset(value(array.first), value(array.second), &offset)) {
            return "its start-up or clean-up function table lies outside its loadable segments";
        }
    }
    return std::string();
}

}  // namespace

std::string SharedObjectProblem(const std::string& path) {
    const File file(path);
    // Nothing runs between open and this test, so errno still holds the reason open failed.
    if (file.Fd() < 0) {
        return std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    Header header{};
    // The size is compared first, so an empty or very short file gets this answer without being
    // read.
    if (fileSize < sizeof header || !file.ReadAt(0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "not an ELF file";
    }
    // Class and byte order are settled before other fields are used, because the layout of Header
    // fits only files of this build's kind.
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder ||
        (kMachine != 0 && header.e_machine != kMachine)) {
        return "an ELF file for another machine";
    }
    if (header.e_type != ET_DYN) {
        return "not a shared object";
    }
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader)) {
        return "the ELF file has no usable program headers";
    }
    // e_phnum has 16 bits, so the product cannot overflow: at most 65535 * 56 = 3,669,960 bytes on
    // a 64-bit build.
    const std::uint64_t tableSize = static_cast<std::uint64_t>(header.e_phnum) * sizeof(ProgramHeader);
    if (header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff) {
        return "the file is truncated: its program headers end past its " + std::to_string(fileSize) + " bytes";
    }
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!file.ReadAt(header.e_phoff, segments.data(), tableSize)) {
        return "the program headers cannot be read";
    }
    // From here on, lying inside a segment's file-backed part also means lying inside the file,
    // which LoadMap's answers and the buffer sizes taken from them rest on.
    for (const ProgramHeader& segment : segments) {
        // A segment without bytes in the file, such as one of zeros only, cannot be cut short,
        // whatever its offset says.
        if (segment.p_type == PT_NULL || segment.p_filesz == 0) {
            continue;
        }
        // In a file of 5000 bytes, a segment of 2000 bytes at offset 4096 has only 904 left, and
        // the message says that it ends at byte 6096.
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) {
            return "the file is truncated: a segment ends at byte " +
                   std::to_string(static_cast<std::uint64_t>(segment.p_offset) + segment.p_filesz) + ", the file has " +
                   std::to_string(fileSize) + " bytes";
        }
    }
    // A file of full length can still be damaged inside: the loader trusts the dynamic section
    // and the relocation tables it points to, and writes wherever they say.
    return DynamicProblem(file, segments);
}

}  // namespace torv_impl
