#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/file_system.h"
#include "vws/vuforia_tools_configuration.h"

namespace arcon::vws {
namespace {

namespace stdfs = std::filesystem;

class CsvTransposeBoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            stdfs::temp_directory_path() /
            ("arcon-vws-transpose-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(folder_);
        previousFolder_ = fs::DataFolder();
        fs::SetDataFolder(folder_);
        ASSERT_TRUE(fs::CreateFolders(config_.CsvPath().parent_path()));
    }
    void TearDown() override {
        fs::SetDataFolder(previousFolder_);
        stdfs::remove_all(folder_);
    }

    stdfs::path folder_;
    stdfs::path previousFolder_;
    VuforiaToolsConfiguration config_;
};

// One hand-edited line of 100,000 cells over 100,000 short lines: the transposed grid would be 10^10
// cells from 200 kB. It is refused at once, and the transposed file of before stays as it was.
TEST_F(CsvTransposeBoundTest, RaggedFileWhoseTransposeWouldExplodeIsRefused) {
    ASSERT_TRUE(fs::WriteText(config_.TransposeCsvPath(), "Date,1\nA,2\n"));
    ASSERT_TRUE(fs::WriteText(config_.CsvPath(), std::string(100'000, ',') + std::string(100'000, '\n')));
    auto r = config_.ExportTransposeCSV();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::TooLarge);
    EXPECT_NE(r.error().message.find(config_.CsvPath().string()), std::string::npos) << r.error().message;
    EXPECT_EQ(fs::ReadText(config_.TransposeCsvPath()).value_or(""), "Date,1\nA,2\n");
}

// A ragged but ordinary file (a few lines longer or shorter than the header) is still transposed.
TEST_F(CsvTransposeBoundTest, SomewhatRaggedFileIsTransposed) {
    ASSERT_TRUE(fs::WriteText(config_.CsvPath(), "Date,A,B\n20191210,1\n20191209,2,3,4\n"));
    ASSERT_TRUE(config_.ExportTransposeCSV());
    EXPECT_EQ(fs::ReadText(config_.TransposeCsvPath()).value_or(""),
              "Date,20191210,20191209\nA,1,2\nB,,3\n,,4\n");
}

}  // namespace
}  // namespace arcon::vws
