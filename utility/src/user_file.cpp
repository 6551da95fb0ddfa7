#include "utilx/file/user_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <tuple>

namespace utilx {
namespace file {

namespace {

// Links are followed this far; a longer chain is taken for a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

std::string reasonOf(int error) { return std::generic_category().message(error); }

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a write to `path` must replace: through links, the file at the end of the chain, which
// need not exist yet. Returns false when the chain is too long.
bool followLinks(const std::string& path, std::string* target) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = current;
            return true;
        }
        std::string link(4096, '\0');
        const ssize_t length = ::readlink(current.c_str(), &link[0], link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            *target = current;
            return true;
        }
        link.resize(static_cast<std::size_t>(length));
        current = link.front() == '/' ? link : folderOf(current) + link;
    }
    return false;
}

// Temporary files are ".<hash of the name>.<random>.part": of one length whatever the name, so a
// name near the file system's limit still has room for them (and for the 7 bytes a library adds
// to a path it is handed). Being random, no name can be taken in advance or foretold by another
// writer, which never makes nor removes a live writer's file.
constexpr char kTemporaryEnd[] = ".part";
constexpr std::string::size_type kHexDigits = 16;

std::string temporaryStem(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char stem[24];
    std::snprintf(stem, sizeof(stem), ".%016llx", static_cast<unsigned long long>(hash));
    return stem;
}

bool isHex(const std::string& text, std::string::size_type from, std::string::size_type count) {
    for (std::string::size_type i = from; i < from + count; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A temporary file of any target, or one a library makes beside it (".XXXXXX" as mkstemp names them).
bool isTemporary(const std::string& entry) {
    const std::string::size_type end = 2 * (1 + kHexDigits);
    const std::string::size_type length = end + sizeof(kTemporaryEnd) - 1;
    if (entry.size() < length || entry[0] != '.' || !isHex(entry, 1, kHexDigits) || entry[1 + kHexDigits] != '.' ||
        !isHex(entry, 2 + kHexDigits, kHexDigits) ||
        entry.compare(end, sizeof(kTemporaryEnd) - 1, kTemporaryEnd) != 0) {
        return false;
    }
    return entry.size() == length || (entry.size() == length + 7 && entry[length] == '.');
}

// The folders this process has looked through for leftovers, by device, inode and birth time (an
// inode number alone is reused once a folder is removed; where the file system keeps no birth
// time, a folder made anew under a reused inode waits for the next run or a failed write).
using FolderIdentity = std::tuple<unsigned long long, unsigned long long, long long>;
std::mutex listedMutex;
std::set<FolderIdentity> listedFolders;

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
    if (!followLinks(path_, &target_)) {
        fail("Couldn't write " + quoted(path_), ELOOP);
    }
    const std::string::size_type slash = target_.rfind('/');
    const std::string folder = folderOf(target_);
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const std::string stem = temporaryStem(name_);

    // Everything from here on is done in this folder, whatever its path comes to name meanwhile:
    // the lock, the clean-up, the temporary file and the rename all stay in one place.
    const char* const folderPath = folder.empty() ? "." : folder.c_str();
    folder_ = ::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == EACCES) {
        // A folder one may write but not list: nobody's clean-up can look into it either.
        folder_ = ::open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder_ < 0) {
        fail("Couldn't write " + quoted(path_), errno);
    }
    struct stat existing {};
    const bool exists = ::fstatat(folder_, name_.c_str(), &existing, 0) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        fail("Couldn't write " + quoted(path_) + ": it is not a regular file");
    }
    // The rename would replace a file its user may not change; as root any file is writable.
    if (exists && ::faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            fail("Couldn't write " + quoted(path_) + ": the existing file is not writable");
        }
        fail("Couldn't write " + quoted(path_), error);
    }
    announceAndClean();

    std::random_device seed;
    std::mt19937_64 random(seed());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof(suffix), ".%016llx", static_cast<unsigned long long>(random()));
        temporaryName_ = stem + suffix + kTemporaryEnd;
        // Created as any new file would be (the umask applies), never reusing another's file.
        fd_ = ::openat(folder_, temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd_ < 0 ? errno : 0;
    }
    if (fd_ < 0) {
        temporaryName_.clear();
        fail("Couldn't write " + quoted(path_), error);
    }
    temporary_ = folder + temporaryName_;
    struct stat created {};
    if (exists) {
        mode_ = existing.st_mode & 07777;
    } else if (::fstat(fd_, &created) == 0) {
        mode_ = created.st_mode & 07777;
    } else {
        fail("Couldn't write " + quoted(path_), errno);
    }
}

void ReplacingFile::announceAndClean() {
    // Every live writer holds a shared lock on the folder for as long as its temporary file may
    // stand there. A writer that gets the lock exclusively knows that no other is at work in the
    // folder, so any temporary file there is left over from a writer that died. Listing the folder
    // costs as much as the files in it (an image sequence fills one), so it is looked through only
    // at this process's first write into it, and at the next one after a failed write.
    struct statx identity {};
    if (::statx(folder_, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &identity) == 0) {
        const bool born = (identity.stx_mask & STATX_BTIME) != 0;
        folderIdentity_ = FolderIdentity(
            (static_cast<unsigned long long>(identity.stx_dev_major) << 32) | identity.stx_dev_minor, identity.stx_ino,
            born ? identity.stx_btime.tv_sec * 1000000000ll + identity.stx_btime.tv_nsec : 0);
        folderKnown_ = true;
    }
    bool listed = false;
    if (folderKnown_) {
        const std::lock_guard<std::mutex> lock(listedMutex);
        listed = listedFolders.count(folderIdentity_) != 0;
    }
    if (!listed && ::flock(folder_, LOCK_EX | LOCK_NB) == 0) {
        removeLeftOvers();
        if (folderKnown_) {
            const std::lock_guard<std::mutex> lock(listedMutex);
            listedFolders.insert(folderIdentity_);
        }
    }
    // Another writer's clean-up takes a moment. Where the file system keeps no locks (or not on
    // a folder), nobody's clean-up gets the exclusive one either, and the file is written all the
    // same. A folder that stays locked is another program's doing: without the shared lock a
    // clean-up could take the temporary file away, so the save is refused.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(folder_, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            return;
        }
        ::usleep(10000);
    }
    fail("Couldn't write " + quoted(path_) + ": another program keeps its folder locked");
}

void ReplacingFile::removeLeftOvers() {
    const int listing = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr && listing >= 0) {
        ::close(listing);
    }
    const uid_t self = ::geteuid();
    while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
        // Only this user's: a writer who may write the folder but not list it holds no lock there,
        // and is another user than one who may (root, or the folder's owner).
        struct stat info {};
        if (isTemporary(entry->d_name) && ::fstatat(folder_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            info.st_uid == self) {
            (void)::unlinkat(folder_, entry->d_name, 0);
        }
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::write(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd_, bytes + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("Couldn't write " + quoted(path_), n < 0 ? errno : EIO);
        }
        written += static_cast<std::size_t>(n);
    }
}

void ReplacingFile::closeForOtherWriter() {
    if (fd_ < 0) {
        return;
    }
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) {
        fail("Couldn't write " + quoted(path_), errno);
    }
}

void ReplacingFile::commit() {
    const std::string what = "Couldn't write " + quoted(path_);
    if (fd_ < 0) {
        // Another writer filled the temporary file, perhaps by putting a new one in its place.
        fd_ = ::openat(folder_, temporaryName_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) {
            fail(what, errno);
        }
    }
    if (::fchmod(fd_, mode_) != 0) {
        fail(what, errno);
    }
    // Without the sync a crash soon after the rename could leave an empty file in the old one's place.
    if (::fsync(fd_) != 0) {
        fail(what, errno);
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        fail(what, errno);
    }
    if (::renameat(folder_, temporaryName_.c_str(), folder_, name_.c_str()) != 0) {
        fail(what, errno);
    }
    committed_ = true;
    // The new name is durable only once the folder is; failing here loses nothing already written.
    if (folder_ >= 0) {
        (void)::fsync(folder_);
    }
    releaseFolder();
}

void ReplacingFile::fail(const std::string& what, int error) { fail(what + ": " + reasonOf(error)); }

void ReplacingFile::fail(const std::string& message) {
    if (folderKnown_) {
        // It may have failed for want of the room or the names a dead writer's files take.
        const std::lock_guard<std::mutex> lock(listedMutex);
        listedFolders.erase(folderIdentity_);
    }
    discard();
    throw UserFileError(message);
}

void ReplacingFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_ && !temporaryName_.empty()) {
        ::unlinkat(folder_, temporaryName_.c_str(), 0);
        temporaryName_.clear();
        temporary_.clear();
    }
    releaseFolder();
}

void ReplacingFile::releaseFolder() noexcept {
    if (folder_ >= 0) {
        ::close(folder_);  // drops the folder's lock
        folder_ = -1;
    }
}

void writeReplacing(const std::string& path, const void* data, std::size_t size) {
    ReplacingFile file(path);
    file.write(data, size);
    file.commit();
}

void requireRegularFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw UserFileError("Couldn't read " + quoted(path) + ": " + reasonOf(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw UserFileError("Couldn't read " + quoted(path) + ": it is not a regular file");
    }
}

int openRegularFile(const std::string& path) {
    // Opened without waiting, since a FIFO put in the file's place meanwhile would hold an ordinary
    // open for ever, and judged by what was opened, not by what the path named a moment before.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw UserFileError("Couldn't read " + quoted(path) + ": " + reasonOf(errno));
    }
    struct stat info {};
    std::string refusal;
    if (::fstat(fd, &info) != 0) {
        refusal = reasonOf(errno);
    } else if (!S_ISREG(info.st_mode)) {
        refusal = "it is not a regular file";
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            refusal = reasonOf(errno);
        }
    }
    if (!refusal.empty()) {
        ::close(fd);
        throw UserFileError("Couldn't read " + quoted(path) + ": " + refusal);
    }
    return fd;
}

}  // namespace file
}  // namespace utilx
