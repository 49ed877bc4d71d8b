/*
 * Checks the file functions against a real folder: text and line round trips, replacing an
 * existing file, error codes and folder creation. Each fixture test works in its own folder under
 * the system's temporary directory, made in SetUp and removed in TearDown. The data folder test
 * uses no fixture; it expects the default to be still in force when it starts and puts it back at
 * the end, because the setting outlives the test.
 */
#include "platform/fs/file_system.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcon::fs {
namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side apart; the removal
        // below clears what an earlier run with the same id left.
        root_ = std::filesystem::temp_directory_path() /
                ("arcon-fs-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        ASSERT_TRUE(CreateFolders(root_));
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    size_t EntriesIn(const Path& folder) {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
    Path root_;
};

TEST_F(FileSystemTest, WritesAndReadsWholeTextAndLines) {
    Path f = root_ / "a.txt";
    EXPECT_FALSE(Exists(f));
    // The length is given because a plain C string would end at the embedded zero byte.
    std::string binary("x\0y\r\nz", 6);
    ASSERT_TRUE(WriteText(f, binary));
    EXPECT_TRUE(Exists(f));
    EXPECT_EQ(*ReadText(f), binary);

    ASSERT_TRUE(WriteText(f, "one\r\ntwo\n\nfour"));
    EXPECT_EQ(*ReadLines(f), (std::vector<std::string>{"one", "two", "", "four"}));
    // Each line gets its own newline, so the empty last line adds a second \n and reading gives
    // back three lines, not four.
    ASSERT_TRUE(WriteLines(f, {"a", "б", ""}));
    EXPECT_EQ(*ReadText(f), "a\nб\n\n");
    EXPECT_EQ(*ReadLines(f), (std::vector<std::string>{"a", "б", ""}));
    ASSERT_TRUE(WriteLines(f, {}));
    EXPECT_TRUE(ReadLines(f)->empty());
}

TEST_F(FileSystemTest, AtomicWriteLeavesNoTemporaryFileAndKeepsPermissions) {
    Path f = root_ / "data.json";
    ASSERT_TRUE(WriteText(f, "old"));
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    ASSERT_TRUE(WriteText(f, "new"));
    EXPECT_EQ(*ReadText(f), "new");
    EXPECT_EQ(EntriesIn(root_), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileSystemTest, FailuresAreErrorsAndLoseNothing) {
    auto missing = ReadText(root_ / "none.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_NE(missing.error().message.find("none.txt"), std::string::npos);

    auto noFolder = WriteText(root_ / "no" / "such" / "f.txt", "x");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().code, ErrorCode::NotFound);

    // A folder where the file should be: the write fails and the folder stays as it was.
    ASSERT_TRUE(CreateFolders(root_ / "dir" / "inner"));
    EXPECT_FALSE(WriteText(root_ / "dir", "x"));
    EXPECT_TRUE(Exists(root_ / "dir" / "inner"));
    // Only dir may be here: the write to no/such made no parent folders, and the one over dir left
    // no temporary file.
    EXPECT_EQ(EntriesIn(root_), 1u);

    ASSERT_TRUE(WriteText(root_ / "file", "x"));
    EXPECT_FALSE(CreateFolders(root_ / "file"));
    EXPECT_FALSE(CreateFolders(root_ / "file" / "sub"));
}

TEST_F(FileSystemTest, CreatesFoldersWithParents) {
    Path deep = root_ / "a" / "b" / "c";
    ASSERT_TRUE(CreateFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(CreateFolders(deep));
}

TEST(DataFolder, DefaultsAndCanBeSet) {
    EXPECT_EQ(DataFolder(), Path("./arcon-data"));
    SetDataFolder("/tmp/elsewhere");
    EXPECT_EQ(DataFolder(), Path("/tmp/elsewhere"));
    SetDataFolder("./arcon-data");
}

}  // namespace
}  // namespace arcon::fs
