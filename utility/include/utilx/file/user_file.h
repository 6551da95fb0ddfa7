#pragma once
// Files the user names: how every part of the program writes one without risking the old content,
// and how a reader makes sure a chosen path is a file before it opens it.

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <tuple>

namespace utilx {
namespace file {

// A failed write or a refused read; the text names the user's path and says why.
class UserFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// New content for a user's file, written beside it and put in its place only when complete and
// on disk. Until commit() succeeds the user's file stays byte for byte as it was; a failed or
// abandoned write removes what it wrote. A symbolic link stays: the file it points to is
// replaced. An existing file's permissions carry over to its replacement; an existing file the
// user may not write is refused. Temporary files left by writers of this user that died are
// removed by a process's first write into their folder (and its next one after a failed write),
// once no other writer is at work in it; no other write lists the folder.
// Not thread-safe; one writer per object.
class ReplacingFile {
public:
    // Creates the temporary file beside the file that `path` names. Throws UserFileError when
    // that file exists but is not a regular file or not writable, when nothing can be created
    // beside it, or when another program keeps its folder locked.
    explicit ReplacingFile(const std::string& path);
    // Removes the temporary file unless commit() succeeded.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The path the user gave.
    const std::string& path() const { return path_; }
    // The temporary file, for a writer that needs a path of its own (call closeForOtherWriter first).
    const std::string& temporaryPath() const { return temporary_; }

    // Appends bytes; a short or failed write throws UserFileError.
    void write(const void* data, std::size_t size);
    // Closes this object's handle so another writer can fill (or replace) the temporary file by
    // its path; commit() then takes whatever file stands there.
    void closeForOtherWriter();
    // Syncs the new content, gives it the old file's permissions and puts it in the old file's
    // place. Throws UserFileError (and removes the temporary file) when any step fails.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error);
    [[noreturn]] void fail(const std::string& message);
    void discard() noexcept;
    void announceAndClean();
    void removeLeftOvers();
    void releaseFolder() noexcept;

    std::string path_;
    std::string target_;
    std::string name_;           // of the target, in the folder
    std::string temporary_;
    std::string temporaryName_;  // in the folder
    int fd_ = -1;
    int folder_ = -1;  // the folder, locked while the temporary file may stand in it; names are relative to it
    mode_t mode_ = 0;
    bool committed_ = false;
    bool folderKnown_ = false;
    std::tuple<unsigned long long, unsigned long long, long long> folderIdentity_;  // device, inode, birth
};

// Replaces the user's file at `path` with `size` bytes, as ReplacingFile does.
void writeReplacing(const std::string& path, const void* data, std::size_t size);

// Throws UserFileError unless `path` names a regular file (through links): a FIFO would block its
// reader for ever, a device could be read without end, a folder holds no content.
void requireRegularFile(const std::string& path);

// Opens the regular file `path` names (through links) for reading and returns its descriptor,
// which the caller closes. Throws UserFileError when it cannot be opened or is not a regular file;
// never waits, whatever stands at the path when it is opened.
int openRegularFile(const std::string& path);

}  // namespace file
}  // namespace utilx
