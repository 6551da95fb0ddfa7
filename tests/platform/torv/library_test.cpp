/*
 * Checks the library's C interface for nested initialization and for the error details kept after
 * a failed call. Failing calls return nonzero, and ReadLastError then fetches the code and text on
 * the same thread. Initialization state is shared by the whole process, so each successful
 * Initialize must be matched by a Close, or tests that expect an uninitialized library would fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "torv/torv.h"

namespace {

struct LastError {
    int code = 0;
    std::string text;
};

LastError ReadLastError() {
    LastError result;
    size_t size = 0;
    // Passing no buffer asks for the length only. The size includes the terminating zero, so it is
    // at least 1, and that zero is dropped again when the text is copied out.
    EXPECT_EQ(TORV_Library_GetLastError(&result.code, nullptr, &size), 0);
    EXPECT_GE(size, 1u);
    std::string buffer(size, '\0');
    EXPECT_EQ(TORV_Library_GetLastError(&result.code, buffer.data(), &size), 0);
    result.text = buffer.substr(0, size - 1);
    return result;
}

TEST(TorvLibrary, InitializeNestsAndCloseBalances) {
    // Starts at a value that is neither expected result, so the call has to really write it.
    TORV_BOOL8 initialized = -1;
    ASSERT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 0);

    ASSERT_EQ(TORV_Library_Initialize(), 0);
    ASSERT_EQ(TORV_Library_Initialize(), 0);
    ASSERT_EQ(TORV_Library_Close(), 0);
    ASSERT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 1);
    ASSERT_EQ(TORV_Library_Close(), 0);
    ASSERT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 0);
}

TEST(TorvLibrary, CloseWithoutInitializeFailsWithNotInitialized) {
    EXPECT_NE(TORV_Library_Close(), 0);
    const LastError error = ReadLastError();
    EXPECT_EQ(error.code, TORV_RETURN_CODE_NOT_INITIALIZED);
    EXPECT_NE(error.text.find("TORV_Library_Close"), std::string::npos) << error.text;
}

TEST(TorvLibrary, NullArgumentIsInvalidArgumentNamingTheFunction) {
    EXPECT_NE(TORV_Library_IsInitialized(nullptr), 0);
    const LastError error = ReadLastError();
    EXPECT_EQ(error.code, TORV_RETURN_CODE_INVALID_ARGUMENT);
    EXPECT_NE(error.text.find("TORV_Library_IsInitialized"), std::string::npos) << error.text;
}

TEST(TorvLibrary, LastErrorIsKeptPerThread) {
    EXPECT_NE(TORV_Library_IsInitialized(nullptr), 0);
    // The other thread fails in a different way, so a shared error slot would show its code in the
    // check after the join.
    std::thread other([] {
        EXPECT_NE(TORV_Library_Close(), 0);
        EXPECT_EQ(ReadLastError().code, TORV_RETURN_CODE_NOT_INITIALIZED);
    });
    other.join();
    EXPECT_EQ(ReadLastError().code, TORV_RETURN_CODE_INVALID_ARGUMENT);
}

TEST(TorvLibrary, LastErrorTextIsCutToTheGivenBufferAndAlwaysTerminated) {
    EXPECT_NE(TORV_Library_IsInitialized(nullptr), 0);
    int code = 0;
    size_t full = 0;
    ASSERT_EQ(TORV_Library_GetLastError(&code, nullptr, &full), 0);
    // Filled with x so that the zero in the last place must come from the call.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    size_t size = sizeof small;
    ASSERT_EQ(TORV_Library_GetLastError(&code, small, &size), 0);
    EXPECT_EQ(small[4], '\0');
    // The reported size is the full length even when the text was cut, so a caller can tell that
    // five bytes were too few.
    EXPECT_EQ(size, full);
    EXPECT_NE(TORV_Library_GetLastError(nullptr, nullptr, &size), 0);
}

}  // namespace
