// Description URLs as producers write them, and where "File:" descriptions may come from.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "port.h"

namespace {

using torv_impl::PortUrl;

// Covers the three schemes and checks each part of the URL separately, including parts that must
// stay empty or zero.
TEST(PortUrl, PartsAreTakenFromTheUrlText) {
    struct Case {
        const char* url;
        PortUrl::Scheme scheme;
        const char* fileName;
        const char* filePath;
        unsigned long long address;
        unsigned long long size;
    };
    // Address and size are hexadecimal with or without a prefix, so "1000" means 0x1000 and "10"
    // means 16. Missing or unreadable numbers give 0 instead of an error. For files, "%20" becomes
    // a space, the query is cut off and the host is dropped, while a relative path stays relative.
    const Case cases[] = {
        {"Local:camera.xml;1000;2A4F", PortUrl::Scheme::Local, "camera.xml", "", 0x1000, 0x2a4f},
        {"local:Camera.zip;0x8000;10?SchemaVersion=1.1.0", PortUrl::Scheme::Local, "Camera.zip", "", 0x8000, 0x10},
        {"Local:broken.xml", PortUrl::Scheme::Local, "broken.xml", "", 0, 0},
        {"Local:bad.xml;zz;-1", PortUrl::Scheme::Local, "bad.xml", "", 0, 0},
        {"File:///opt/vendor/cam%20one.xml?SchemaVersion=1.0.0", PortUrl::Scheme::File, "cam one.xml",
         "/opt/vendor/cam one.xml", 0, 0},
        {"file://localhost/opt/x.zip", PortUrl::Scheme::File, "x.zip", "/opt/x.zip", 0, 0},
        {"File:descriptions/tl.xml", PortUrl::Scheme::File, "tl.xml", "descriptions/tl.xml", 0, 0},
        {"http://example.com/cam.xml", PortUrl::Scheme::Other, "cam.xml", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const PortUrl url(nullptr, c.url);
        EXPECT_EQ(url.GetScheme(), c.scheme);
        EXPECT_EQ(url.FileName(), c.fileName);
        EXPECT_EQ(url.FilePath(), c.filePath);
        EXPECT_EQ(url.RegisterAddress(), c.address);
        EXPECT_EQ(url.FileSize(), c.size);
    }
}

// Lays out a producer folder with one description inside, a second file next to the folder, and a
// link inside that leads to the second file.
class DescriptionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string constant.
        char pattern[] = "/tmp/torv_urls_XXXXXX";
        root_ = ::mkdtemp(pattern);
        folder_ = root_ + "/producer";
        ::mkdir(folder_.c_str(), 0700);
        ::mkdir((folder_ + "/xml").c_str(), 0700);
        std::ofstream(folder_ + "/xml/tl.xml") << "<x/>";
        std::ofstream(root_ + "/secret.xml") << "<x/>";
        ::symlink((root_ + "/secret.xml").c_str(), (folder_ + "/xml/link.xml").c_str());
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // Turns the outcome into a number, with 0 for a path that was accepted, so refusals can be
    // compared in one line each.
    int CodeOf(const std::string& written) {
        try {
            torv_impl::ResolveDescriptionFile(folder_, written);
            return 0;
        } catch (const c_boundary::Error& e) {
            return e.Code();
        }
    }

    std::string root_;
    std::string folder_;
};

TEST_F(DescriptionFiles, OnlyFilesInsideTheProducersFolderAreRead) {
    EXPECT_EQ(torv_impl::ResolveDescriptionFile(folder_, "xml/tl.xml"), folder_ + "/xml/tl.xml");
    // Going up is fine as long as the resolved path ends inside the folder. The result comes back
    // without the detour.
    EXPECT_EQ(torv_impl::ResolveDescriptionFile(folder_, folder_ + "/xml/../xml/tl.xml"), folder_ + "/xml/tl.xml");
    EXPECT_EQ(CodeOf("../secret.xml"), TORV_RETURN_CODE_BAD_ACCESS);
    EXPECT_EQ(CodeOf(root_ + "/secret.xml"), TORV_RETURN_CODE_BAD_ACCESS);
    // Its name lies inside the folder, so comparing the written path alone would accept it. Links
    // have to be followed before the location is judged.
    EXPECT_EQ(CodeOf("xml/link.xml"), TORV_RETURN_CODE_BAD_ACCESS) << "a link leading out counts as outside";
    EXPECT_EQ(CodeOf("/etc/passwd"), TORV_RETURN_CODE_BAD_ACCESS);
    // A path that stays inside but has no file gets a different code from one that leads outside.
    EXPECT_EQ(CodeOf("xml/none.xml"), TORV_RETURN_CODE_NOT_FOUND);
    EXPECT_EQ(CodeOf(""), TORV_RETURN_CODE_NOT_FOUND);
}

}  // namespace
