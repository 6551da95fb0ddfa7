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
// any file) unless `ordinary` is false, and returns what the body returned.
std::string asOrdinaryUserInChild(const std::function<std::string()>& body, bool ordinary = true) {
    int report[2];
    if (::pipe(report) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (ordinary && runningAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0 || ::setuid(kOrdinaryUser) != 0)) {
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

// What a save costs must not grow with the folder (an image sequence fills one): the first save
// into a folder looks through it for a dead writer's files, no later one does, however it goes,
// until a write there fails.
TEST_F(UserFileTest, OnlyTheFirstSaveIntoAFolderAndTheOneAfterAFailureListIt) {
    put(at("kept.dat"), "old");
    ASSERT_EQ(::symlink("kept.dat", at("link.dat").c_str()), 0);
    FolderListings listings(folder);
    utilx::file::writeReplacing(at("new.dat"), "new", 3);
    EXPECT_EQ(listings.taken(), 1);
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

    // A write that fails (its file became a folder meanwhile): the next save looks again, once.
    {
        ReplacingFile failing(at("gone.dat"));
        failing.write("x", 1);
        ASSERT_EQ(::mkdir(at("gone.dat").c_str(), 0755), 0);
        EXPECT_THROW(failing.commit(), UserFileError);
    }
    EXPECT_EQ(listings.taken(), 0);
    utilx::file::writeReplacing(at("new.dat"), "newer", 5);
    EXPECT_EQ(listings.taken(), 1);
    utilx::file::writeReplacing(at("new.dat"), "newest", 6);
    EXPECT_EQ(listings.taken(), 0);
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"gone.dat", "kept.dat", "link.dat", "new.dat"}));
}

// A save of `path` in a child process (as an ordinary user when the tests run as root and
// `ordinaryUser` is set), held half-way: its temporary file stands, with "half" in it, until the
// child is killed or told to finish.
class PausedWriter {
public:
    PausedWriter(const std::string& path, bool libraryFile, bool ordinaryUser) {
        int ready[2];
        int hold[2];
        int report[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0 || ::pipe(report) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            std::string outcome = "written";
            try {
                if (ordinaryUser && runningAsRoot() &&
                    (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGroup) != 0 || ::setuid(kOrdinaryUser) != 0)) {
                    _exit(2);
                }
                ReplacingFile file(path);
                file.write("half", 4);
                if (libraryFile) {
                    // A library's own file beside the temporary one.
                    file.closeForOtherWriter();
                    put(file.temporaryPath() + ".Xy12Zw", "half");
                }
                char byte = 'r';
                (void)!::write(ready[1], &byte, 1);
                if (::read(hold[0], &byte, 1) != 1) {
                    _exit(1);
                }
                if (libraryFile) {
                    put(file.temporaryPath(), "half done");
                } else {
                    file.write(" done", 5);
                }
                file.commit();
            } catch (const UserFileError& error) {
                outcome = error.what();
            }
            (void)!::write(report[1], outcome.data(), outcome.size());
            _exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        ::close(report[1]);
        hold_ = hold[1];
        report_ = report[0];
        char byte = 0;
        paused_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~PausedWriter() { kill(); }
    PausedWriter(const PausedWriter&) = delete;
    PausedWriter& operator=(const PausedWriter&) = delete;

    // False when the writer failed before it was half-way.
    bool paused() const { return paused_; }

    // Ends the child as a crash would: what it wrote stays.
    void kill() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            (void)::waitpid(child_, nullptr, 0);
            child_ = -1;
        }
        closeAll();
    }

    // Lets the child write the rest and commit; returns "written" or the error it reported.
    std::string finish() {
        char byte = 'g';
        (void)!::write(hold_, &byte, 1);
        std::string outcome;
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(report_, buffer, sizeof(buffer))) > 0) {
            outcome.append(buffer, static_cast<std::size_t>(n));
        }
        (void)::waitpid(child_, nullptr, 0);
        child_ = -1;
        closeAll();
        return outcome;
    }

private:
    void closeAll() {
        for (int* fd : {&hold_, &report_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    pid_t child_ = -1;
    int hold_ = -1;
    int report_ = -1;
    bool paused_ = false;
};

// A writer killed half-way leaves its temporary file (and a library's beside it); the first save
// into the folder by a process that has not written there yet (the next run) removes them,
// whatever file it saves, and so does the next save after a failed one. The user's own files stay.
TEST_F(UserFileTest, AWriterKilledMidWriteLeavesNothingOnceTheFolderIsWrittenAgain) {
    struct Case {
        const char* what;
        bool libraryFile;
        bool writtenBefore;  // this process wrote into the folder before the writer was killed
    };
    const Case cases[] = {
        {"the temporary file", false, false},
        {"a library's file beside the temporary one", true, false},
        {"in a folder written before, after a failed write", false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sub = at("case" + std::to_string(index++));
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        put(sub + "/keep.dat", "old");
        put(sub + "/.keep.dat.part", "the user's own hidden file");
        if (c.writtenBefore) {
            utilx::file::writeReplacing(sub + "/other.dat", "other", 5);
        }
        {
            PausedWriter killed(sub + "/keep.dat", c.libraryFile, false);
            ASSERT_TRUE(killed.paused()) << "the writer failed before it was killed";
            killed.kill();
        }
        const std::vector<std::string> left = entriesOf(sub);
        EXPECT_EQ(left.size(), (c.libraryFile ? 4u : 3u) + (c.writtenBefore ? 1u : 0u));
        EXPECT_EQ(contentOf(sub + "/keep.dat"), "old");

        if (c.writtenBefore) {
            // No save looks for them, until one fails (its file became a folder meanwhile).
            utilx::file::writeReplacing(sub + "/other.dat", "other 2", 7);
            EXPECT_EQ(entriesOf(sub), left);
            ReplacingFile failing(sub + "/gone.dat");
            ASSERT_EQ(::mkdir((sub + "/gone.dat").c_str(), 0755), 0);
            EXPECT_THROW(failing.commit(), UserFileError);
            ASSERT_EQ(::rmdir((sub + "/gone.dat").c_str()), 0);
        }
        utilx::file::writeReplacing(sub + "/other.dat", "other 3", 7);
        EXPECT_EQ(contentOf(sub + "/keep.dat"), "old");
        EXPECT_EQ(entriesOf(sub), (std::vector<std::string>{".keep.dat.part", "keep.dat", "other.dat"}));
    }
}

// Another writer never removes, takes over or renames a live writer's temporary file: with two
// saves of one file at work at once, each commits its own complete content, the later one last,
// also where the held writer is another user who may write the folder but not list it (and so
// holds no lock there) while the other's save looks through the folder.
TEST_F(UserFileTest, ALiveWritersTemporaryFileIsNeverTakenOver) {
    struct Case {
        const char* what;
        mode_t folderMode;
        bool ordinaryUser;
        int listings;  // by the other save, this process's first into the folder
    };
    const Case cases[] = {
        {"beside a writer of the same user", 0755, false, 0},  // whose lock keeps it from looking
        {"beside another user's writer who may not list the folder", 0733, true, 1},
    };
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    int index = 0;
    for (const Case& c : cases) {
        if (c.ordinaryUser && !runningAsRoot()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        const std::string sub = at("case" + std::to_string(index++));
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        const std::string path = sub + "/keep.dat";
        PausedWriter held(path, false, c.ordinaryUser);
        ASSERT_TRUE(held.paused());
        FolderListings listings(sub);
        utilx::file::writeReplacing(path, "second", 6);
        EXPECT_EQ(listings.taken(), c.listings);
        EXPECT_EQ(contentOf(path), "second");
        EXPECT_EQ(held.finish(), "written");
        EXPECT_EQ(contentOf(path), "half done");
        EXPECT_EQ(entriesOf(sub), std::vector<std::string>{"keep.dat"});
    }
}

// A writer who may write a folder but not list it holds no lock there, so its killed writers'
// leftovers stay, and never stop a save. Another user's save leaves them (they might be a live
// writer's); the user's own first save once he may list the folder removes them.
TEST_F(UserFileTest, LeftoversWhereNoLockCanBeHadGoWithTheirUsersSave) {
    if (runningAsRoot()) {
        ASSERT_EQ(::chown(folder.c_str(), kOrdinaryUser, kOrdinaryGroup), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    for (int killed = 0; killed < 20; ++killed) {
        PausedWriter writer(at("keep.dat"), false, true);
        ASSERT_TRUE(writer.paused()) << killed;
    }
    EXPECT_EQ(asOrdinaryUserInChild([&] { return writeReporting(at("keep.dat"), "new"); }), "written");
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(contentOf(at("keep.dat")), "new");
    EXPECT_EQ(entriesOf(folder).size(), 21u);
    if (runningAsRoot()) {
        // In a child: this process's own first save into the folder would spare the next one's.
        EXPECT_EQ(asOrdinaryUserInChild([&] { return writeReporting(at("root.dat"), "root's"); }, false), "written");
        EXPECT_EQ(entriesOf(folder).size(), 22u);
        ASSERT_EQ(::unlink(at("root.dat").c_str()), 0);
    }
    EXPECT_EQ(asOrdinaryUserInChild([&] { return writeReporting(at("keep.dat"), "newer"); }), "written");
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
        // Opened, as a FIFO swapped in after the check above would be: refused without waiting
        // for a writer that never comes.
        try {
            ::close(utilx::file::openRegularFile(path));
            ADD_FAILURE() << "opened";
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
    const int fd = utilx::file::openRegularFile(at("link.cset"));
    char byte = 0;
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    ::close(fd);
    try {
        utilx::file::requireRegularFile(at("missing.cset"));
        ADD_FAILURE() << "accepted";
    } catch (const UserFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Couldn't read \"" + at("missing.cset") + "\": No such file or directory");
    }
    EXPECT_THROW(utilx::file::openRegularFile(at("missing.cset")), UserFileError);
    EXPECT_THROW(utilx::file::writeReplacing(at("missing/x.dat"), "x", 1), UserFileError);
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"folder.cset", "link.cset", "link.kovl", "pipe.kovl",
                                                            "plain.cset"}));
}

}  // namespace
