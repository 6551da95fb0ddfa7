#pragma once
// Writes the whole text to a descriptor, through short writes and interrupted calls; shared by
// the producer trial and its helper, which report to each other over pipes.

#include <unistd.h>

#include <cerrno>
#include <string>

namespace torv_impl {

inline bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace torv_impl
