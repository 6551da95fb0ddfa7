// Writing a user's file through a temporary file beside it: the old content survives every
// failure, links and permissions stay, a write-protected file is refused, a killed writer's
// leftovers go with the next save, long names fit; reading refuses what is not a regular file.

#include "utilx/file/user_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_size_limit.h"

namespace {

using utilx::file::ReplacingFile;
using utilx::file::UserFileError;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = dir != nullptr ? ::readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the times a folder is listed: the kernel reports an access to the folder itself for
// every listing, and for nothing else a writer does there.
class FolderListings {
public:
    explicit FolderListings(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_ACCESS), 0);
    }
    ~FolderListings() { ::close(fd_); }
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // The listings since the last call.
    int taken() {
        int listings = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd_, buffer, sizeof(buffer))) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                listings += (event->mask & IN_ISDIR) != 0 && event->len == 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return listings;
    }

private:
    int fd_;
};

// The ordinary user a test that runs as root becomes in its child ("nobody").
constexpr uid_t kOrdinaryUser = 65534;
constexpr gid_t kOrdinaryGroup = 65534;

bool runningAsRoot() { return ::geteuid() == 0; }

// Runs `body` in a child process, as an ordinary user when the tests run as root (root may write
// any file), and returns what the body returned.
std::string asOrdinaryUserInChild(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (runningAsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0 ||
                                ::setuid(kOrdinaryUser) != 0)) {
            _exit(2);
        }
        const std::string text = body();
        const bool sent = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(sent ? 0 : 3);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(report[0], buffer, sizeof(buffer));
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(report[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

std::string writeReporting(const std::string& path, const std::string& content) {
    try {
        utilx::file::writeReplacing(path, content.data(), content.size());
        return "written";
    } catch (const UserFileError& error) {
        return error.what();
    }
}

class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/user_file_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string at(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

TEST_F(UserFileTest, AReplacementKeepsTheModeAndALinkAndANewFileGetsTheUsualMode) {
    put(at("shared.dat"), "old");
    ASSERT_EQ(::chmod(at("shared.dat").c_str(), 0660), 0);
    utilx::file::writeReplacing(at("shared.dat"), "new content", 11);
    EXPECT_EQ(contentOf(at("shared.dat")), "new content");
    EXPECT_EQ(modeOf(at("shared.dat")), 0660u);

    // A relative link, and a link to a link: the links stay, the file at the end is replaced.
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    put(at("real/target.dat"), "old");
    ASSERT_EQ(::chmod(at("real/target.dat").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real/target.dat", at("link.dat").c_str()), 0);
    ASSERT_EQ(::symlink("link.dat", at("link2.dat").c_str()), 0);
    utilx::file::writeReplacing(at("link2.dat"), "through links", 13);
    struct stat info {};
    ASSERT_EQ(::lstat(at("link.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::lstat(at("link2.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(contentOf(at("real/target.dat")), "through links");
    EXPECT_EQ(modeOf(at("real/target.dat")), 0640u);
    EXPECT_EQ(entriesOf(at("real")), std::vector<std::string>{"target.dat"});

    // A link to a file not yet there makes that file.
    ASSERT_EQ(::symlink("real/later.dat", at("later.dat").c_str()), 0);
    utilx::file::writeReplacing(at("later.dat"), "x", 1);
    EXPECT_EQ(contentOf(at("real/later.dat")), "x");

    const mode_t mask = ::umask(022);
    utilx::file::writeReplacing(at("fresh.dat"), "y", 1);
    ::umask(mask);
    EXPECT_EQ(modeOf(at("fresh.dat")), 0644u);
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"fresh.dat", "later.dat", "link.dat", "link2.dat", "real",
                                                            "shared.dat"}));
}

TEST_F(UserFileTest, AnotherWriterFillsTheTemporaryFileByItsPath) {
    put(at("settings.cset"), "old");
    ASSERT_EQ(::chmod(at("settings.cset").c_str(), 0600), 0);
    {
        ReplacingFile file(at("settings.cset"));
        file.closeForOtherWriter();
        // As a library writes: a file of its own, renamed over the path it was given.
        const std::string own = file.temporaryPath() + ".own";
        put(own, "from the other writer");
        ASSERT_EQ(::chmod(own.c_str(), 0644), 0);
        ASSERT_EQ(::rename(own.c_str(), file.temporaryPath().c_str()), 0);
        file.commit();
    }
    EXPECT_EQ(contentOf(at("settings.cset")), "from the other writer");
    EXPECT_EQ(modeOf(at("settings.cset")), 0600u);
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"settings.cset"});

    // Abandoned: the temporary file goes, the old one stays.
    {
        ReplacingFile file(at("settings.cset"));
        file.write("half", 4);
    }
    EXPECT_EQ(contentOf(at("settings.cset")), "from the other writer");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"settings.cset"});
}

TEST_F(UserFileTest, AWritePastTheFileSizeLimitKeepsTheOldFileAndNamesIt) {
    if (kelvane_test::inFileSizeLimitChild()) {
        const std::string path = kelvane_test::fileSizeLimitArgument();
        const std::string content(64 * 1024, 'n');
        kelvane_test::limitFileSize();
        try {
            utilx::file::writeReplacing(path, content.data(), content.size());
            ADD_FAILURE() << "the write past the limit was reported as done";
        } catch (const UserFileError& error) {
            EXPECT_EQ(std::string(error.what()), "Couldn't write \"" + path + "\": File too large");
        }
        return;
    }
    const std::string old(5000, 'o');
    put(at("keep.dat"), old);
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(8192, at("keep.dat")));
    EXPECT_EQ(contentOf(at("keep.dat")), old);
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"keep.dat"});
}

TEST_F(UserFileTest, AnOrdinaryUserCannotReplaceAFileHeMayNotWrite) {
    if (runningAsRoot()) {
        ASSERT_EQ(::chown(folder.c_str(), kOrdinaryUser, kOrdinaryGroup), 0);
    }
    struct Case {
        const char* name;
        bool othersFile;  // owned by root (only when the tests run as root)
        mode_t mode;
        bool writable;
    };
    const Case cases[] = {
        {"own.dat", false, 0644, true},
        {"protected.dat", false, 0444, false},
        {"unreadable.dat", false, 0200, true},
        {"others.dat", true, 0644, false},
    };
    for (const Case& c : cases) {
        if (c.othersFile && !runningAsRoot()) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string path = at(c.name);
        put(path, "old");
        if (runningAsRoot() && !c.othersFile) {
            ASSERT_EQ(::chown(path.c_str(), kOrdinaryUser, kOrdinaryGroup), 0);
        }
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // Through a link as well: the file at its end counts.
        const std::string link = path + ".link";
        ASSERT_EQ(::symlink(c.name, link.c_str()), 0);
        for (const std::string& written : {path, link}) {
            const std::string result = asOrdinaryUserInChild([&] { return writeReporting(written, "new"); });
            if (c.writable) {
                EXPECT_EQ(result, "written");
            } else {
                EXPECT_EQ(result, "Couldn't write \"" + written + "\": the existing file is not writable");
            }
        }
        EXPECT_EQ(contentOf(path), c.writable ? "new" : "old");
        EXPECT_EQ(modeOf(path), c.mode);
        ASSERT_EQ(::unlink(link.c_str()), 0);
    }
    std::vector<std::string> names;
    for (const Case& c : cases) {
        if (!c.othersFile || runningAsRoot()) {
            names.push_back(c.name);
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(entriesOf(folder), names);
}

// What a save costs must not grow with the folder (an image sequence fills one): none lists it,
// however it goes, nor does a save beside another at work on the same file.
TEST_F(UserFileTest, NoSaveListsTheFolder) {
    put(at("kept.dat"), "old");
    ASSERT_EQ(::symlink("kept.dat", at("link.dat").c_str()), 0);
    FolderListings listings(folder);
    utilx::file::writeReplacing(at("new.dat"), "new", 3);
    utilx::file::writeReplacing(at("kept.dat"), "replaced", 8);
    utilx::file::writeReplacing(at("link.dat"), "linked", 6);
    {
        ReplacingFile abandoned(at("kept.dat"));
        abandoned.write("half", 4);
    }
    {
        ReplacingFile first(at("kept.dat"));
        first.closeForOtherWriter();
        utilx::file::writeReplacing(at("kept.dat"), "second", 6);
        put(first.temporaryPath(), "first");
        first.commit();
    }
    EXPECT_EQ(listings.taken(), 0);
    EXPECT_EQ(contentOf(at("kept.dat")), "first");
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"kept.dat", "link.dat", "new.dat"}));
}

// Starts a save of `path` in a child (as an ordinary user when the tests run as root and
// `ordinaryUser` is set) and kills it half-way; with `libraryFile` a library has made its own file
// beside the temporary one. False when the writer failed before it was killed.
bool killWriterMidWrite(const std::string& path, bool libraryFile, bool ordinaryUser = false) {
    int ready[2];
    int hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            if (ordinaryUser && runningAsRoot() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0 || ::setuid(kOrdinaryUser) != 0)) {
                _exit(2);
            }
            ReplacingFile file(path);
            file.write("half", 4);
            if (libraryFile) {
                file.closeForOtherWriter();
                put(file.temporaryPath() + ".Xy12Zw", "half");
            }
            char byte = 'r';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(hold[0], &byte, 1);  // blocks until killed
        } catch (...) {
        }
        _exit(1);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    const ssize_t got = child > 0 ? ::read(ready[0], &byte, 1) : 0;
    int status = 0;
    if (child > 0) {
        ::kill(child, SIGKILL);
        (void)::waitpid(child, &status, 0);
    }
    ::close(ready[0]);
    ::close(hold[1]);
    return got == 1 && WIFSIGNALED(status);
}

// A writer killed half-way leaves its temporary file; the next save of the same file removes it,
// and the one a library made beside it, but never a live writer's.
TEST_F(UserFileTest, AWriterKilledMidWriteLeavesNothingOnceTheFileIsSavedAgain) {
    put(at("other.dat"), "other");
    put(at(".keep.dat.part"), "the user's own hidden file");
    struct Case {
        const char* what;
        bool libraryFile;
        bool besideLiveWriter;  // which had taken the first temporary name
    };
    const Case cases[] = {
        {"the temporary file", false, false},
        {"a library's file beside the temporary one", true, false},
        {"killed beside a live writer", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(at("keep.dat"), "old");
        {
            std::unique_ptr<ReplacingFile> live;
            if (c.besideLiveWriter) {
                live = std::make_unique<ReplacingFile>(at("keep.dat"));
            }
            ASSERT_TRUE(killWriterMidWrite(at("keep.dat"), c.libraryFile));
        }  // the live writer gives up: its own temporary file goes
        const std::vector<std::string> left = entriesOf(folder);
        EXPECT_EQ(left.size(), c.libraryFile ? 5u : 4u);  // the leftovers are there to be removed
        EXPECT_EQ(contentOf(at("keep.dat")), "old");

        // Another file's save is no concern of them, nor does it look for them.
        FolderListings listings(folder);
        utilx::file::writeReplacing(at("other.dat"), "other 2", 7);
        EXPECT_EQ(listings.taken(), 0);
        EXPECT_EQ(entriesOf(folder), left);

        // The next save of the file removes them, and a save beside it, at work at the same time,
        // leaves the first one's temporary file alone.
        {
            ReplacingFile first(at("keep.dat"));
            EXPECT_EQ(entriesOf(folder).size(), 4u);  // its own temporary file is left
            first.write("first", 5);
            utilx::file::writeReplacing(at("keep.dat"), "second", 6);
            EXPECT_EQ(contentOf(at("keep.dat")), "second");
            first.commit();
        }
        EXPECT_EQ(contentOf(at("keep.dat")), "first");
        EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".keep.dat.part", "keep.dat", "other.dat"}));
    }
}

// Where no lock tells a dead writer from a live one (a folder one may write but not list), the
// killed writers' leftovers stay, and the file is saved however many there are; once the folder
// can be locked, the next save removes them all.
TEST_F(UserFileTest, LeftoversWhereNoLockCanBeHadNeverStopASave) {
    if (runningAsRoot()) {
        ASSERT_EQ(::chown(folder.c_str(), kOrdinaryUser, kOrdinaryGroup), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    for (int killed = 0; killed < 20; ++killed) {
        ASSERT_TRUE(killWriterMidWrite(at("keep.dat"), false, true)) << killed;
    }
    EXPECT_EQ(asOrdinaryUserInChild([&] { return writeReporting(at("keep.dat"), "new"); }), "written");
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(contentOf(at("keep.dat")), "new");
    EXPECT_EQ(entriesOf(folder).size(), 21u);
    utilx::file::writeReplacing(at("keep.dat"), "newer", 5);
    EXPECT_EQ(contentOf(at("keep.dat")), "newer");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"keep.dat"});
}

// A temporary file stands only under the folder's shared lock, which is what keeps another
// writer's clean-up off it: a folder another program keeps locked is refused, never written
// unguarded; once the lock goes, the save works.
TEST_F(UserFileTest, AFolderAnotherProgramKeepsLockedIsRefusedAndNothingIsLeftInIt) {
    put(at("keep.dat"), "old");
    const int other = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    try {
        ReplacingFile file(at("keep.dat"));
        ADD_FAILURE() << "a temporary file was made without the folder's lock: " << file.temporaryPath();
    } catch (const UserFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Couldn't write \"" + at("keep.dat") + "\": another program keeps its folder locked");
    }
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"keep.dat"});
    ::close(other);
    utilx::file::writeReplacing(at("keep.dat"), "new", 3);
    EXPECT_EQ(contentOf(at("keep.dat")), "new");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"keep.dat"});
}

// The folder is renamed (and another made in its place) while the writer waits for its lock:
// the temporary file and the new content go to the folder it locked, not to the new one.
TEST_F(UserFileTest, AFolderRenamedWhileTheWriterWaitsGetsTheFileItsLockGuarded) {
    ASSERT_EQ(::mkdir(at("d").c_str(), 0755), 0);
    put(at("d/keep.dat"), "old");
    const int other = ::open(at("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::string outcome;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        outcome = writeReporting(at("d/keep.dat"), "new");
        done = true;
    });
    // Waits until the writer holds the folder open, then swaps it.
    bool opened = false;
    while (!opened && !done) {
        for (const std::string& fd : entriesOf("/proc/self/fd")) {
            char link[4096] = {};
            const std::string path = "/proc/self/fd/" + fd;
            if (std::atoi(fd.c_str()) != other && ::readlink(path.c_str(), link, sizeof(link) - 1) > 0 &&
                at("d") == link) {
                opened = true;
            }
        }
    }
    EXPECT_TRUE(opened) << "the writer never opened the folder";
    EXPECT_EQ(::rename(at("d").c_str(), at("old").c_str()), 0);
    EXPECT_EQ(::mkdir(at("d").c_str(), 0755), 0);
    ::close(other);
    writer.join();
    EXPECT_EQ(outcome, "written");
    EXPECT_EQ(contentOf(at("old/keep.dat")), "new");
    EXPECT_EQ(entriesOf(at("old")), std::vector<std::string>{"keep.dat"});
    EXPECT_EQ(entriesOf(at("d")), std::vector<std::string>{});
}

TEST_F(UserFileTest, ANameNearTheFileSystemLimitIsSaved) {
    for (const std::size_t length : {240u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".dat";
        put(at(name), "old");
        utilx::file::writeReplacing(at(name), "new", 3);
        EXPECT_EQ(contentOf(at(name)), "new");
        {
            ReplacingFile file(at(name));
            file.closeForOtherWriter();
            std::string own = file.temporaryPath() + ".XXXXXX";
            const int fd = ::mkstemp(&own[0]);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_EQ(::write(fd, "library", 7), 7);
            ::close(fd);
            ASSERT_EQ(::rename(own.c_str(), file.temporaryPath().c_str()), 0);
            file.commit();
        }
        EXPECT_EQ(contentOf(at(name)), "library");
        EXPECT_EQ(entriesOf(folder), std::vector<std::string>{name});
        ASSERT_EQ(::unlink(at(name).c_str()), 0);
    }
}

TEST_F(UserFileTest, WhatIsNotARegularFileIsRefusedForReadingAndWriting) {
    ASSERT_EQ(::mkfifo(at("pipe.kovl").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(at("folder.cset").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("pipe.kovl", at("link.kovl").c_str()), 0);
    put(at("plain.cset"), "x");
    ASSERT_EQ(::symlink("plain.cset", at("link.cset").c_str()), 0);
    for (const std::string& path : {at("pipe.kovl"), at("folder.cset"), at("link.kovl"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        try {
            utilx::file::requireRegularFile(path);
            ADD_FAILURE() << "accepted";
        } catch (const UserFileError& error) {
            EXPECT_EQ(std::string(error.what()), "Couldn't read \"" + path + "\": it is not a regular file");
        }
        try {
            utilx::file::writeReplacing(path, "x", 1);
            ADD_FAILURE() << "written";
        } catch (const UserFileError& error) {
            EXPECT_EQ(std::string(error.what()), "Couldn't write \"" + path + "\": it is not a regular file");
        }
    }
    EXPECT_NO_THROW(utilx::file::requireRegularFile(at("plain.cset")));
    EXPECT_NO_THROW(utilx::file::requireRegularFile(at("link.cset")));
    try {
        utilx::file::requireRegularFile(at("missing.cset"));
        ADD_FAILURE() << "accepted";
    } catch (const UserFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Couldn't read \"" + at("missing.cset") + "\": No such file or directory");
    }
    EXPECT_THROW(utilx::file::writeReplacing(at("missing/x.dat"), "x", 1), UserFileError);
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"folder.cset", "link.cset", "link.kovl", "pipe.kovl",
                                                            "plain.cset"}));
}

}  // namespace
