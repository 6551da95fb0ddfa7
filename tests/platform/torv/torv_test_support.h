#pragma once
// Small helpers for tests of the SDK's C interface: the text protocol, the last error, and a
// status check that prints the last error on failure.

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#include "torv/torv.h"

namespace torv_test {

struct LastError {
    int code = 0;
    std::string text;
};

inline LastError ReadLastError() {
    LastError result;
    size_t size = 0;
    if (TORV_Library_GetLastError(&result.code, nullptr, &size) != 0 || size == 0) {
        return result;
    }
    std::string buffer(size, '\0');
    TORV_Library_GetLastError(&result.code, buffer.data(), &size);
    result.text = buffer.substr(0, size - 1);
    return result;
}

// Reads a text with the two-call protocol; fails the test on a non-zero status.
inline std::string Text(const std::function<int(char*, size_t*)>& call) {
    size_t size = 0;
    const int first = call(nullptr, &size);
    EXPECT_EQ(first, 0) << ReadLastError().text;
    if (first != 0 || size == 0) {
        return std::string();
    }
    std::string buffer(size, '\0');
    const int second = call(buffer.data(), &size);
    EXPECT_EQ(second, 0) << ReadLastError().text;
    return buffer.substr(0, size - 1);
}

// The last-error code a failing call left behind (0 when it succeeded).
inline int CodeOf(int status) { return status == 0 ? 0 : ReadLastError().code; }

// The threads of this process: a producer's call left running holds one.
inline size_t Threads() {
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(tasks);
    }
    return count;
}

}  // namespace torv_test

// Asserts a zero status and shows the last error otherwise.
#define TORV_ASSERT_OK(call)                                                       \
    do {                                                                           \
        const int torvStatus_ = (call);                                            \
        ASSERT_EQ(torvStatus_, 0) << #call << ": " << torv_test::ReadLastError().text; \
    } while (0)
