// The producer paths of the environment and the refusal of files that are no producers,
// without any real producer involved.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "torv_test_support.h"

namespace {

using torv_test::CodeOf;
using torv_test::ReadLastError;

// Exercises the SDK's C functions for listing and loading producer files against folders created
// under /tmp. The fixture initializes the library before a test body and closes it afterwards,
// while the last test does without the fixture so that it meets an uninitialized library. Listing
// tests pass through the environment variable: set it, update the list, then ask for the count and
// read the entries by index. Loading and handle tests call the SDK directly and compare its error
// codes.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the unique name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/torv_env_XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }
    // The default content makes a file whose name may pass as a producer while its bytes cannot be
    // loaded.
    std::string File(const std::string& name, const std::string& content = "not a library") const {
        const std::string file = path_ + "/" + name;
        // The temporary stream ends with this statement, which flushes and closes the file before
        // its path is returned.
        std::ofstream(file) << content;
        return file;
    }
    std::string Folder(const std::string& name) const {
        const std::string folder = path_ + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }

private:
    std::string path_;
};

class ProducerLoading : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body; TearDown still runs.
    void SetUp() override { ASSERT_EQ(TORV_Library_Initialize(), 0); }
    // The variable belongs to the whole process, so it is removed lest the next test see this
    // one's folders.
    void TearDown() override {
        TORV_Library_Close();
        ::unsetenv("GENICAM_GENTL64_PATH");
    }

    std::vector<std::string> CollectPaths(const std::string& variable) {
        ::setenv("GENICAM_GENTL64_PATH", variable.c_str(), 1);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns one.
        EXPECT_EQ(TORV_EnvironmentInspector_UpdateCTIPaths(), 0);
        // Stays 0 if the count cannot be read, so the loop then asks for no entry.
        size_t count = 0;
        EXPECT_EQ(TORV_EnvironmentInspector_GetNumCTIPaths(&count), 0);
        std::vector<std::string> paths;
        for (size_t index = 0; index < count; ++index) {
            paths.push_back(torv_test::Text(
                [&](char* text, size_t* size) { return TORV_EnvironmentInspector_GetCTIPath(index, text, size); }));
        }
        return paths;
    }
};

TEST_F(ProducerLoading, TakesOnlyRegularCtiFilesFromFoldersAndFilesInVariableOrder) {
    TempFolder first;
    TempFolder second;
    // Created before a.cti but expected after it, so creation order cannot produce the expected
    // list.
    const std::string b = first.File("b.cti");
    const std::string a = first.File("a.cti");
    first.File("readme.txt");
    first.File("cti");
    first.Folder("folder.cti");
    const std::string named = second.File("named.cti");
    const std::string ignored = second.File("named.dll");

    // The five entries are a missing folder, an empty one between the two colons, a named file, a
    // folder and a file with another ending. Only the third and fourth contribute: named, then a
    // and b.
    const std::vector<std::string> paths =
        CollectPaths(second.Path() + "/missing::" + named + ":" + first.Path() + ":" + ignored);
    EXPECT_EQ(paths, (std::vector<std::string>{named, a, b}));
}

// Two threads that update the list at once each find every file afterwards: neither takes the
// other's look at an entry for one still running from before and leaves it out.
TEST_F(ProducerLoading, UpdatesFromTwoThreadsAtOnceEachListEveryFile) {
    TempFolder folder;
    folder.File("a.cti");
    folder.File("b.cti");
    ::setenv("GENICAM_GENTL64_PATH", folder.Path().c_str(), 1);
    int shortLists = 0;
    // Whether the updates overlap is a matter of timing, hence many rounds.
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> ready{0};
        std::atomic<int> shorter{0};
        const auto update = [&] {
            ++ready;
            // Spins until both threads have arrived, so that their updates start as close together
            // as possible.
            while (ready < 2) {
            }
            size_t count = 0;
            // A failed call counts as a short list too, and count is compared only after both
            // calls succeeded.
            if (TORV_EnvironmentInspector_UpdateCTIPaths() != 0 ||
                TORV_EnvironmentInspector_GetNumCTIPaths(&count) != 0 || count != 2) {
                ++shorter;
            }
        };
        std::thread first(update);
        std::thread second(update);
        first.join();
        second.join();
        // Read after both joins; a round adds 0, 1 or 2.
        shortLists += shorter;
    }
    EXPECT_EQ(shortLists, 0);
}

TEST_F(ProducerLoading, EmptyVariableGivesNoPathsAndIndexPastEndIsOutOfRange) {
    EXPECT_TRUE(CollectPaths("").empty());
    size_t size = 0;
    // With an empty list even index 0 is past the end, and that is reported although the text
    // pointer is null.
    EXPECT_EQ(CodeOf(TORV_EnvironmentInspector_GetCTIPath(0, nullptr, &size)), TORV_RETURN_CODE_OUT_OF_RANGE);
}

TEST_F(ProducerLoading, FilesThatAreNoProducersFailWithLoadingErrorAndReason) {
    TempFolder folder;
    struct Case {
        const char* what;
        std::string path;
        const char* reasonPart;
    };
    // A real shared library without the GenTL functions: the test program's own C library.
    const std::vector<Case> cases = {
        {"missing file", folder.Path() + "/none.cti", "No such file"},
        {"text file", folder.File("text.cti"), "cannot load the producer"},
        {"folder", folder.Folder("dir.cti"), "not a regular file"},
        {"library without GenTL", "/lib/x86_64-linux-gnu/libz.so.1", "lacks the GenTL functions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case, so the null check at the end of the loop concerns this call alone.
        TORV_PRODUCER_LIBRARY* library = nullptr;
        EXPECT_NE(TORV_ProducerLibrary_Construct(c.path.c_str(), c.path.size() + 1, &library), 0);
        // Fetched before any further SDK call, so that it describes this failure.
        const torv_test::LastError error = ReadLastError();
        EXPECT_EQ(error.code, TORV_RETURN_CODE_CTI_LOADING_ERROR);
        EXPECT_NE(error.text.find("TORV_ProducerLibrary_Construct"), std::string::npos) << error.text;
        EXPECT_NE(error.text.find(c.reasonPart), std::string::npos) << error.text;
        EXPECT_EQ(library, nullptr);
    }
}

TEST_F(ProducerLoading, TextsMustBePassedWithTheirLengthPlusOne) {
    const std::string path = "/tmp/x.cti";
    TORV_PRODUCER_LIBRARY* library = nullptr;
    // The path has 10 characters, so 11 would be right; 10 leaves out the terminating null.
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct(path.c_str(), path.size(), &library)),
              TORV_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct(path.c_str(), 0, &library)), TORV_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct(nullptr, 1, &library)), TORV_RETURN_CODE_INVALID_ARGUMENT);
}

TEST_F(ProducerLoading, ForeignAndNullHandlesAreRefusedWithoutTouchingThem) {
    int notAnObject = 0;
    char key[16];
    size_t size = sizeof key;
    // A non-null address the SDK never handed out; null is a different error, as the device call
    // below shows.
    auto* foreign = reinterpret_cast<TORV_SYSTEM*>(&notAnObject);
    EXPECT_EQ(CodeOf(TORV_System_GetKey(foreign, key, &size)), TORV_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(CodeOf(TORV_System_Destruct(foreign)), TORV_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(CodeOf(TORV_Node_GetName(reinterpret_cast<TORV_NODE*>(&notAnObject), key, &size)),
              TORV_RETURN_CODE_INVALID_HANDLE);
    EXPECT_EQ(CodeOf(TORV_Device_GetKey(nullptr, key, &size)), TORV_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(notAnObject, 0);
}

TEST(ProducerLoadingBeforeInitialize, EveryFunctionButTheLibrarysFailsWithNotInitialized) {
    TORV_PRODUCER_LIBRARY* library = nullptr;
    size_t count = 0;
    EXPECT_EQ(CodeOf(TORV_EnvironmentInspector_UpdateCTIPaths()), TORV_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(CodeOf(TORV_EnvironmentInspector_GetNumCTIPaths(&count)), TORV_RETURN_CODE_NOT_INITIALIZED);
    // Five characters and the terminator make 6, so the length is valid and cannot be what fails.
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Construct("a.cti", 6, &library)), TORV_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_EQ(CodeOf(TORV_ProducerLibrary_Destruct(reinterpret_cast<TORV_PRODUCER_LIBRARY*>(&count))),
              TORV_RETURN_CODE_NOT_INITIALIZED);
}

}  // namespace
