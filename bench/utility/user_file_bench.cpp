// What one save through the shared writer costs (a 20 KB settings file, a 200 KB image) in an
// empty folder and beside 100,000 other files, as an image sequence saved into one folder comes
// to stand. The folders are made under $TMPDIR (or /tmp) and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "utilx/file/user_file.h"

namespace {

// A folder of `files` empty files, made once per count for the whole run.
std::string folderOf(int files) {
    static std::map<int, std::string> folders;
    auto found = folders.find(files);
    if (found != folders.end()) {
        return found->second;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/user_file_bench.XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        return {};
    }
    for (int i = 0; i < files; ++i) {
        const std::string name = pattern + "/frame_" + std::to_string(i) + ".png";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return {};
        }
        ::close(fd);
    }
    folders[files] = pattern;
    static const bool cleanUp = [] {
        std::atexit([] {
            for (const auto& folder : folders) {
                (void)std::system(("rm -rf '" + folder.second + "'").c_str());
            }
        });
        return true;
    }();
    (void)cleanUp;
    return pattern;
}

void Save(benchmark::State& state) {
    const std::string folder = folderOf(static_cast<int>(state.range(0)));
    if (folder.empty()) {
        state.SkipWithError("the folder could not be made");
        return;
    }
    const std::string content(static_cast<std::size_t>(state.range(1)), 'x');
    const std::string path = folder + "/saved.dat";
    // The first save into a folder in a run looks through it for a dead writer's files; the ones
    // measured are the saves after it, as every frame of a sequence but the first.
    utilx::file::writeReplacing(path, content.data(), content.size());
    for (auto _ : state) {
        utilx::file::writeReplacing(path, content.data(), content.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(Save)
    ->ArgNames({"files", "bytes"})
    ->ArgsProduct({{0, 100000}, {20 * 1000, 200 * 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
