// Replays the formula fuzzer's seed corpus through the fuzzer's own entry function, so the
// corpus stays crash-free in every normal test run (sanitizer builds included).

#include "formula_fuzz_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(FormulaFuzzCorpusTest, EverySeedPassesTheFuzzChecks) {
    const std::filesystem::path corpus(KELVANE_FORMULA_CORPUS_DIR);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_FALSE(files.empty()) << "no seeds in " << corpus;

    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kelvane::fuzz::FuzzFormulaOnce(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  "");
    }
}

}  // namespace
