#pragma once
// Damaged copies of a producer file, as a broken download or disk leaves them: the file keeps
// its full length, but its inside is wrong. Header-only, so that the SDK's tests use it without
// the Qt-based support library.

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace damaged_producer {

struct Damage {
    const char* what;
    std::string content;
    const char* reason;  // a part of the SDK's reason for refusing it
};

inline std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool Write(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    return static_cast<bool>(file);
}

// The program headers of an ELF file of this machine's class, as a copy.
inline std::vector<Elf64_Phdr> Segments(const std::string& bytes) {
    Elf64_Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    std::memcpy(segments.data(), bytes.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
    return segments;
}

// Writes segment number index back into the file.
inline void Put(std::string& bytes, size_t index, const Elf64_Phdr& segment) {
    Elf64_Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    std::memcpy(&bytes[header.e_phoff + index * sizeof(Elf64_Phdr)], &segment, sizeof segment);
}

// The damaged copies of original, a producer file of full length.
inline std::vector<Damage> DamagedCopies(const std::string& original) {
    std::vector<Damage> damages;

    std::string zeroed = original;
    std::fill(zeroed.begin() + 4096, zeroed.end(), '\0');
    damages.push_back({"its body after 4096 bytes zeroed", zeroed, "dynamic section"});

    const std::vector<Elf64_Phdr> segments = Segments(original);
    Elf64_Addr end = 0;
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD) {
            end = std::max<Elf64_Addr>(end, segment.p_vaddr + segment.p_memsz);
        }
    }
    std::string outside = original;
    std::string bigger = original;
    for (size_t index = 0; index < segments.size(); ++index) {
        Elf64_Phdr segment = segments[index];
        if (segment.p_type == PT_DYNAMIC) {
            segment.p_vaddr = segment.p_paddr = end + 0x100000;
            Put(outside, index, segment);
        } else if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0) {
            segment.p_memsz = segment.p_filesz - 0x100;
            Put(bigger, index, segment);
        }
    }
    damages.push_back({"its dynamic section outside every segment", outside, "dynamic section lies outside"});
    damages.push_back({"a segment longer in the file than in memory", bigger, "more bytes in the file than in memory"});
    return damages;
}

}  // namespace damaged_producer
