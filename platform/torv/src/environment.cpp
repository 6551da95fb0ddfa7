#include "environment.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

namespace torv_impl {
namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HasProducerSuffix(const std::string& name) {
    constexpr std::string_view kSuffix = ".cti";
    return name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

std::vector<std::string> ProducersInDirectory(const std::string& directory) {
    std::vector<std::string> result;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return result;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string path = directory + (directory.back() == '/' ? "" : "/") + name;
        if (HasProducerSuffix(name) && IsRegularFile(path)) {
            result.push_back(path);
        }
    }
    ::closedir(dir);
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace

Environment& Environment::Instance() {
    static Environment* instance = new Environment();
    return *instance;
}

std::vector<std::string> Environment::CollectProducerPaths(const std::string& pathList) {
    std::vector<std::string> result;
    // A folder or file named twice (or under two names) is listed once: each listing of a
    // file is a load, and a report when it fails.
    std::set<std::pair<dev_t, ino_t>> seen;
    const auto firstTime = [&seen](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) != 0 || seen.emplace(info.st_dev, info.st_ino).second;
    };
    size_t start = 0;
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) {
            end = pathList.size();
        }
        const std::string entry = pathList.substr(start, end - start);
        if (!entry.empty()) {
            if (IsDirectory(entry)) {
                if (firstTime(entry)) {
                    for (std::string& path : ProducersInDirectory(entry)) {
                        if (firstTime(path)) {
                            result.push_back(std::move(path));
                        }
                    }
                }
            } else if (HasProducerSuffix(entry) && IsRegularFile(entry) && firstTime(entry)) {
                result.push_back(entry);
            }
        }
        start = end + 1;
    }
    return result;
}

void Environment::Update() {
    const char* variable = sizeof(void*) == 8 ? "GENICAM_GENTL64_PATH" : "GENICAM_GENTL32_PATH";
    const char* value = std::getenv(variable);
    std::vector<std::string> paths = CollectProducerPaths(value ? value : "");
    std::lock_guard<std::mutex> lock(mutex_);
    paths_ = std::move(paths);
}

std::vector<std::string> Environment::Paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

void Environment::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.clear();
}

}  // namespace torv_impl
