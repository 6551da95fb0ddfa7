#include "verdict_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace torv_impl {
namespace {

// The first line of a store; a store without it is not ours, or of another format.
constexpr const char kHeader[] = "vyn_torv producer verdicts 1";
// A store grows by one line per producer file; one far larger was not written by the SDK.
constexpr size_t kMaxStoreBytes = 1 << 20;
constexpr const char kLoadable[] = "loadable";
constexpr const char kRefused[] = "refused ";
// How long a process waits for another one that is writing the store before it gives up.
constexpr std::chrono::milliseconds kLockWait{2000};

// Paths and reasons go into one line: the separators and the escape itself are written as %XX.
std::string Escape(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '%') {
            escaped += '%';
            escaped += kDigits[byte >> 4];
            escaped += kDigits[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool Unescape(const std::string& text, std::string* plain) {
    plain->clear();
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            *plain += text[index];
            continue;
        }
        unsigned value = 0;
        if (index + 2 >= text.size()) {
            return false;
        }
        const char* first = text.data() + index + 1;
        const auto parsed = std::from_chars(first, first + 2, value, 16);
        if (parsed.ec != std::errc() || parsed.ptr != first + 2) {
            return false;
        }
        *plain += static_cast<char>(value);
        index += 2;
    }
    return true;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, *value);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// One line: size, seconds, nanoseconds, file number, path and verdict, separated by tabs.
bool ParseLine(const std::string& line, FileIdentity* file, std::string* problem) {
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 6 || !ParseNumber(fields[0], &file->size) || !ParseNumber(fields[1], &file->modifiedSeconds) ||
        !ParseNumber(fields[2], &file->modifiedNanoseconds) || !ParseNumber(fields[3], &file->inode) ||
        file->modifiedNanoseconds < 0 || file->modifiedNanoseconds > 999999999 ||
        !Unescape(fields[4], &file->path) || file->path.empty() || file->path[0] != '/') {
        return false;
    }
    if (fields[5] == kLoadable) {
        problem->clear();
        return true;
    }
    const size_t prefix = sizeof kRefused - 1;
    return fields[5].compare(0, prefix, kRefused) == 0 && Unescape(fields[5].substr(prefix), problem) &&
           !problem->empty();
}

std::string Line(const FileIdentity& file, const std::string& problem) {
    return std::to_string(file.size) + '\t' + std::to_string(file.modifiedSeconds) + '\t' +
           std::to_string(file.modifiedNanoseconds) + '\t' + std::to_string(file.inode) + '\t' + Escape(file.path) +
           '\t' + (problem.empty() ? std::string(kLoadable) : kRefused + Escape(problem)) + '\n';
}

// The store's bytes, or nothing when it is missing, not a regular file or too large. Opened
// without waiting: a FIFO in its place would otherwise block until someone writes to it.
std::string ReadStore(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return std::string();
    }
    std::string content;
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxStoreBytes) {
        char chunk[8192];
        for (;;) {
            const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            content.append(chunk, static_cast<size_t>(got));
            if (content.size() > kMaxStoreBytes) {  // grew while it was read
                content.clear();
                break;
            }
        }
    }
    ::close(descriptor);
    return content;
}

Verdicts ParseStore(const std::string& content) {
    Verdicts verdicts;
    const size_t firstEnd = content.find('\n');
    if (firstEnd == std::string::npos || content.compare(0, firstEnd, kHeader) != 0) {
        return verdicts;
    }
    size_t start = firstEnd + 1;
    while (start < content.size()) {
        const size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            break;  // a last line without its end was cut short
        }
        FileIdentity file;
        std::string problem;
        if (ParseLine(content.substr(start, end - start), &file, &problem)) {
            verdicts[file] = problem;
        }
        start = end + 1;
    }
    return verdicts;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes folder (and the cache folder above it) for this user alone, as the cache folder's
// convention asks.
bool MakeFolder(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
    for (const std::string& path : {parent, folder}) {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return IsFolder(folder);
}

// Held while a process merges its verdict into the store, so that two programs starting
// together keep each other's verdicts. Given up on after a while: a hung process must not
// hold up another's start.
class StoreLock {
public:
    explicit StoreLock(const std::string& folder) {
        const std::string path = folder + "/" + kVerdictStoreFile + ".lock";
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat info {};
        if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) {
            return;
        }
        const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
        while (!(held_ = ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~StoreLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);  // lets go of the lock too
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return held_; }

private:
    int descriptor_ = -1;
    bool held_ = false;
};

bool StillTheSame(const FileIdentity& file) {
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const FileIdentity now = FileIdentity::Of(file.path, info);
    return !(now < file) && !(file < now);
}

bool WriteAll(int descriptor, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t now = ::write(descriptor, content.data() + written, content.size() - written);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            return false;
        }
        written += static_cast<size_t>(now);
    }
    return true;
}

}  // namespace

FileIdentity FileIdentity::Of(const std::string& path, const struct stat& info) {
    FileIdentity file;
    file.path = path;
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    file.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    file.inode = static_cast<std::uint64_t>(info.st_ino);
    return file;
}

std::string VerdictStoreFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            return std::string();
        }
        base = std::string(home) + "/.cache";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + "/vyn_torv";
}

Verdicts ReadStoredVerdicts(const std::string& folder) {
    if (folder.empty()) {
        return Verdicts();
    }
    return ParseStore(ReadStore(folder + "/" + kVerdictStoreFile));
}

bool StoreVerdict(const std::string& folder, const FileIdentity& file, const std::string& problem) {
    if (folder.empty() || !MakeFolder(folder)) {
        return false;
    }
    const StoreLock lock(folder);
    if (!lock.Held()) {
        return false;
    }
    const std::string path = folder + "/" + kVerdictStoreFile;
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return false;  // someone else's: left as it is
    }
    Verdicts verdicts = ReadStoredVerdicts(folder);
    verdicts[file] = problem;
    std::string content = std::string(kHeader) + '\n';
    for (const auto& entry : verdicts) {
        if (StillTheSame(entry.first)) {
            content += Line(entry.first, entry.second);
        }
    }
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const bool written = WriteAll(descriptor, content);
    if (::close(descriptor) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace torv_impl
