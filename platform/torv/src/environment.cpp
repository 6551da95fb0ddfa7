#include "environment.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace torv_impl {
namespace {

// How long an update waits for the entries it looks at, together. An entry that has not answered
// by then (a folder on a mount that hangs) is left out of this update; its look goes on, and later
// updates take what it found once it ends, without waiting for it.
constexpr std::chrono::milliseconds kLongestEntryWait{500};

// A file or folder as stat names it: the same one under two names is listed once.
using Identity = std::pair<dev_t, ino_t>;

struct FoundFile {
    std::string path;
    Identity identity;
};

// One entry of the list looked at: whether it is a folder, its identity where it has one, and
// its producer files (the entry itself, for a producer file).
struct EntryLook {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool folder = false;
    bool known = false;
    Identity identity{};
    std::vector<FoundFile> files;
};

bool HasProducerSuffix(const std::string& name) {
    constexpr std::string_view kSuffix = ".cti";
    return name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

void Look(const std::string& entry, EntryLook& look) {
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) {
        return;
    }
    look.known = true;
    look.identity = {info.st_dev, info.st_ino};
    if (S_ISREG(info.st_mode) && HasProducerSuffix(entry)) {
        look.files.push_back({entry, look.identity});
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        return;
    }
    look.folder = true;
    DIR* dir = ::opendir(entry.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        const std::string path = entry + (entry.back() == '/' ? "" : "/") + name;
        struct stat file {};
        if (HasProducerSuffix(name) && ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
            look.files.push_back({path, {file.st_dev, file.st_ino}});
        }
    }
    ::closedir(dir);
    std::sort(look.files.begin(), look.files.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
}

// The looks started and not yet taken by an update, by entry: at most one runs for an entry.
// Never destroyed: a look may outlast the program's end.
std::mutex g_looksMutex;
auto* const g_looks = new std::map<std::string, std::shared_ptr<EntryLook>>();

// The entry's look that runs or has ended and was not taken, or a new one on a thread of its own
// (started then true).
std::shared_ptr<EntryLook> StartLook(const std::string& entry, bool& started) {
    std::lock_guard<std::mutex> lock(g_looksMutex);
    std::shared_ptr<EntryLook>& kept = (*g_looks)[entry];
    started = !kept;
    if (kept) {
        return kept;
    }
    auto look = std::make_shared<EntryLook>();
    try {
        std::thread([look, entry] {
            EntryLook found;
            Look(entry, found);
            std::lock_guard<std::mutex> lookLock(look->mutex);
            look->folder = found.folder;
            look->known = found.known;
            look->identity = found.identity;
            look->files = std::move(found.files);
            look->done = true;
            look->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        Look(entry, *look);  // no thread to be had: here
        look->done = true;
    }
    kept = look;
    return look;
}

// A look taken by an update: the next update looks afresh.
void Taken(const std::string& entry, const std::shared_ptr<EntryLook>& look) {
    std::lock_guard<std::mutex> lock(g_looksMutex);
    const auto it = g_looks->find(entry);
    if (it != g_looks->end() && it->second == look) {
        g_looks->erase(it);
    }
}

}  // namespace

Environment& Environment::Instance() {
    static Environment* instance = new Environment();
    return *instance;
}

std::vector<std::string> Environment::CollectProducerPaths(const std::string& pathList) {
    // One update at a time: a look another update started is that update's, and would be
    // skipped here as one still running from before.
    static std::mutex updating;
    std::lock_guard<std::mutex> updateLock(updating);
    struct Entry {
        std::string path;
        std::shared_ptr<EntryLook> look;
        bool started;
    };
    std::vector<Entry> looks;
    size_t start = 0;
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) {
            end = pathList.size();
        }
        const std::string entry = pathList.substr(start, end - start);
        if (!entry.empty()) {
            bool started = false;
            std::shared_ptr<EntryLook> look = StartLook(entry, started);
            looks.push_back({entry, std::move(look), started});
        }
        start = end + 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLongestEntryWait;
    std::vector<std::string> result;
    // A folder or file named twice (or under two names) is listed once: each listing of a
    // file is a load, and a report when it fails.
    std::set<Identity> seen;
    for (const Entry& entry : looks) {
        const std::shared_ptr<EntryLook>& look = entry.look;
        std::unique_lock<std::mutex> lock(look->mutex);
        const auto until = entry.started ? deadline : std::chrono::steady_clock::now();
        if (!look->ended.wait_until(lock, until, [&look] { return look->done; })) {
            continue;
        }
        Taken(entry.path, look);
        if (look->folder && look->known && !seen.insert(look->identity).second) {
            continue;
        }
        for (const FoundFile& file : look->files) {
            if (seen.insert(file.identity).second) {
                result.push_back(file.path);
            }
        }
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
