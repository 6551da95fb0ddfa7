#pragma once
// A write that fails for real, with no stand-in writer: the current test runs again in a child
// process of the test binary, in which a file may not grow beyond a limit and a write past it
// fails (EFBIG) instead of ending the process. The test body branches on inFileSizeLimitChild():
// the child sets itself up as usual, calls limitFileSize() just before the write and checks what
// the writer reported; the parent checks the files once the child has ended.

#include <string>

namespace kelvane_test {

// True in the child process that runInFileSizeLimitChild started.
bool inFileSizeLimitChild();

// In the child: what the parent passed (a path, say).
std::string fileSizeLimitArgument();

// In the child: from now on no file may grow beyond the parent's limit; SIGXFSZ is ignored.
void limitFileSize();

// Runs the current test again in a child with a limit of `bytes` and `argument` for it; its
// output joins this test's. True when the child ended normally and all its checks passed.
bool runInFileSizeLimitChild(unsigned long long bytes, const std::string& argument);

}  // namespace kelvane_test
