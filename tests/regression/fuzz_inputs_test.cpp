/*
 * Replays stored inputs through the functions in a table, as one parameterised test per table
 * entry. The entry's name picks two folders, one under ARCON_TEST_DATA and one under
 * ARCON_FUZZ_CORPUS; each file found there is read whole and passed to the entry's function, where
 * an empty returned string means a pass.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/fuzz_checks.h"

namespace arcon::fuzz {
namespace {

struct Fuzzer {
    const char* name;
    std::string (*check)(Input);
};

// Each name is a folder name and also a test name suffix, so names must be unique and hold only
// letters, digits and underscores.
constexpr Fuzzer kFuzzers[] = {
    {"json_package", CheckJsonPackage},
    {"json_summary", CheckJsonSummary},
    {"token_cut", CheckTokenCut},
    {"csv_transpose", CheckCsvTranspose},
    {"png", CheckPng},
    {"jpeg", CheckJpeg},
    {"services_request", CheckServicesRequest},
};

void PrintTo(const Fuzzer& f, std::ostream* os) { *os << f.name; }

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    // A missing folder counts as an empty one, so an entry needs no kept-inputs folder. The search
    // does not enter subfolders.
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    return files;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FuzzInputsTest : public ::testing::TestWithParam<Fuzzer> {};

// Every input a fuzzer once failed on, and every seed, passes that fuzzer's check.
TEST_P(FuzzInputsTest, KeptInputsAndSeedsPassTheCheck) {
    const Fuzzer& f = GetParam();
    auto kept = FilesIn(std::filesystem::path(ARCON_TEST_DATA) / "fuzz" / f.name);
    auto seeds = FilesIn(std::filesystem::path(ARCON_FUZZ_CORPUS) / f.name);
    // Without this, a wrong corpus path would pass with nothing checked.
    EXPECT_FALSE(seeds.empty()) << "no seeds for " << f.name;
    kept.insert(kept.end(), seeds.begin(), seeds.end());
    for (const auto& file : kept) {
        const std::vector<uint8_t> bytes = Bytes(file);
        EXPECT_EQ(f.check(Input(bytes.data(), bytes.size())), "") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzzers, FuzzInputsTest, ::testing::ValuesIn(kFuzzers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arcon::fuzz
