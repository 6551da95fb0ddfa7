// Replays the seed corpora of the description, zip and settings-file fuzzers through the
// fuzzers' own entry functions, so the seeds stay crash-free in every normal test run
// (sanitizer builds included).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "description_fuzz_entry.h"
#include "settings_fuzz_entry.h"

namespace {

using Entry = std::string (*)(const std::uint8_t*, std::size_t);

void Replay(const char* corpus_name, Entry entry) {
    const std::filesystem::path corpus = std::filesystem::path(KELVANE_FUZZ_CORPUS_DIR) / corpus_name;
    std::size_t seeds = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        if (!file.is_regular_file()) continue;
        ++seeds;
        SCOPED_TRACE(file.path().filename().string());
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
    }
    EXPECT_GT(seeds, 0u) << "no seeds in " << corpus;
}

TEST(GenicamFuzzCorpus, DescriptionSeedsPassTheFuzzChecks) {
    Replay("description", kelvane::fuzz::FuzzDescriptionOnce);
}

TEST(GenicamFuzzCorpus, ZipSeedsPassTheFuzzChecks) { Replay("zip", kelvane::fuzz::FuzzZippedDescriptionOnce); }

TEST(GenicamFuzzCorpus, SettingsSeedsPassTheFuzzChecks) { Replay("settings", kelvane::fuzz::FuzzSettingsOnce); }

}  // namespace
