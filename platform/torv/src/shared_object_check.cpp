#include "shared_object_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace torv_impl {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
using Header = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Header = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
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
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int Fd() const { return fd_; }
    // Reads exactly size bytes at offset.
    bool ReadAt(std::uint64_t offset, void* buffer, size_t size) const {
        auto* bytes = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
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

}  // namespace

std::string SharedObjectProblem(const std::string& path) {
    const File file(path);
    if (file.Fd() < 0) {
        return std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    Header header{};
    if (fileSize < sizeof header || !file.ReadAt(0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "not an ELF file";
    }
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
    const std::uint64_t tableSize = static_cast<std::uint64_t>(header.e_phnum) * sizeof(ProgramHeader);
    if (header.e_phoff > fileSize || tableSize > fileSize - header.e_phoff) {
        return "the file is truncated: its program headers end past its " + std::to_string(fileSize) + " bytes";
    }
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!file.ReadAt(header.e_phoff, segments.data(), tableSize)) {
        return "the program headers cannot be read";
    }
    for (const ProgramHeader& segment : segments) {
        if (segment.p_type == PT_NULL || segment.p_filesz == 0) {
            continue;
        }
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset) {
            return "the file is truncated: a segment ends at byte " +
                   std::to_string(static_cast<std::uint64_t>(segment.p_offset) + segment.p_filesz) + ", the file has " +
                   std::to_string(fileSize) + " bytes";
        }
    }
    return std::string();
}

}  // namespace torv_impl
