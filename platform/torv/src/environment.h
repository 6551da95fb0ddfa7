#pragma once
// The producer paths named by the environment.

#include <mutex>
#include <string>
#include <vector>

namespace torv_impl {

class Environment {
public:
    static Environment& Instance();

    // Reads the GenTL path variable of this build's pointer size again.
    void Update();
    std::vector<std::string> Paths() const;
    void Clear();

    // The regular ".cti" files named by a ':'-separated list of directories and files, in
    // list order (each directory's files sorted by name). Each entry is looked at on a thread
    // of its own: one that has not answered within half a second (a folder on a mount that
    // hangs) is left out, and later calls take what its look found once it ends, without
    // waiting for it again.
    static std::vector<std::string> CollectProducerPaths(const std::string& pathList);

private:
    Environment() = default;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace torv_impl
