#pragma once
// The verdicts of earlier trial loads, kept in a small text file in the user's cache folder so
// that a producer file is tried once while it stays the same, not once per start of a program.
// The file is the user's to damage: whatever cannot be read from it is ignored, and nothing in
// it is trusted beyond its verdict on the very file it names.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace torv_impl {

// A producer file as it is now: a file replaced or written anew gets another identity.
struct FileIdentity {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;

    static FileIdentity Of(const std::string& path, const struct stat& info);
    bool operator<(const FileIdentity& other) const {
        return std::tie(path, size, modifiedSeconds, modifiedNanoseconds, inode) <
               std::tie(other.path, other.size, other.modifiedSeconds, other.modifiedNanoseconds, other.inode);
    }
};

// Per file: empty when it loaded, otherwise why not.
using Verdicts = std::map<FileIdentity, std::string>;

// The store's folder: $XDG_CACHE_HOME, else $HOME/.cache, then the SDK's own folder. Empty when
// neither names an absolute folder.
std::string VerdictStoreFolder();

// The verdicts stored in folder; none when the store is missing, not a regular file, larger
// than a store grows or not in the store's format. Lines that cannot be read are skipped.
Verdicts ReadStoredVerdicts(const std::string& folder);

// Adds a verdict to the store in folder, keeping what other processes stored meanwhile and
// dropping the verdicts on files that are gone or have changed. The file is replaced whole, so
// a reader never sees half of it. False when it could not be stored (no folder, a store that
// is not a regular file, a full disk): the caller goes on without it.
bool StoreVerdict(const std::string& folder, const FileIdentity& file, const std::string& problem);

// The store's file name within its folder.
constexpr const char kVerdictStoreFile[] = "producer_verdicts";

}  // namespace torv_impl
