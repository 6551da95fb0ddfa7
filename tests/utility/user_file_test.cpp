// Writing a user's file through a temporary file beside it: the old content survives every
// failure, links and permissions stay; reading refuses what is not a regular file.

#include "utilx/file/user_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
