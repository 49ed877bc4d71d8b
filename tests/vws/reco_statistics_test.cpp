/*
 * Runs the recognition history through its whole cycle against a temporary data folder and a fake
 * clock. SaveRecoData merges today's totals into the save file, ExportToCSV turns that file into a
 * date-by-target grid and its transpose, and ExportTransposeCSV rebuilds the transpose from the
 * CSV on disk. Store and Load cover the separate configuration file. History lives in the save
 * file, not in memory, so the tests replace the summary list between saves and move the clock to
 * make a new day.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/fs/file_system.h"
#include "vws/vuforia_tools_configuration.h"

namespace arcon::vws {
namespace {

namespace stdfs = std::filesystem;

// Fills just the members that the statistics tests rely on. The history starts empty, as in a
// fresh listing.
VtTargetSummary Target(std::string id, std::string name, int totalRecos) {
    VtTargetSummary s;
    s.target_id = std::move(id);
    s.target_name = std::move(name);
    s.total_recos = totalRecos;
    return s;
}

// Gives each test its own data folder and a clock fixed at 9 December 2019. Both the folder
// setting and the clock are global to the code under test, so they are swapped in here and put
// back afterwards.
class RecoStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = stdfs::temp_directory_path() /
                  ("arcon-vws-stats-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run may have left under the same name; an old save file
        // would add samples to the history.
        stdfs::remove_all(folder_);
        stdfs::create_directories(folder_);
        // Must be read before the next line replaces it, since TearDown restores this value.
        previousFolder_ = fs::DataFolder();
        fs::SetDataFolder(folder_);
        SetDay(2019, 12, 9);
    }
    void TearDown() override {
        // The setting is restored first, so it no longer points to the folder when that is
        // deleted.
        fs::SetDataFolder(previousFolder_);
        stdfs::remove_all(folder_);
    }

    // Noon UTC with a local zone of +3 h: the local day is the same.
    void SetDay(int year, int month, int day) { clock_.Set(clock::FromUtc(year, month, day, 12)); }

    // A failed read yields a marker text, so a comparison shows it in the failure message instead
    // of throwing.
    std::string Read(const fs::Path& file) { return fs::ReadText(file).value_or("<missing>"); }

    clock::FakeClock clock_{clock::TimePoint{}, 3 * 3600};
    // Declared after clock_ because members are built in order and destroyed in reverse: the clock
    // has to exist before it is installed and outlive its use.
    clock::ScopedClock scoped_{clock_};
    stdfs::path folder_;
    stdfs::path previousFolder_;
    VuforiaToolsConfiguration config_;
};

TEST_F(RecoStatisticsTest, FirstSaveGivesEveryTargetOneSampleOfToday) {
    config_.targetSummaryList = {Target("a", "Alpha", 5), Target("b", "Beta", 7)};
    config_.targetSummaryList[0].recoRecords = {{20180101, 1}, {20180102, 2}};  // only in memory
    ASSERT_TRUE(config_.SaveRecoData());

    EXPECT_EQ(config_.SaveFilePath(), folder_ / "Resources/VuforiaToolsData/RecoDataSave.txt");
    // The total of 5 becomes today's sample. The two samples from 2018 vanish because the save
    // file, which does not exist yet, is the source of the history.
    EXPECT_EQ(config_.targetSummaryList[0].recoRecords, (std::vector<RecoRecord>{{20191209, 5}}));
    EXPECT_EQ(config_.targetSummaryList[1].recoRecords, (std::vector<RecoRecord>{{20191209, 7}}));
    std::string saved = Read(config_.SaveFilePath());
    // rfind with position 0 matches only at the start, so this tests a prefix.
    EXPECT_EQ(saved.rfind(R"({"targets":[{"result_code":"","transaction_id":"","database_name":"",)", 0), 0u)
        << saved;
    EXPECT_NE(saved.find(R"("target_id":"a","recoRecords":[{"date":20191209,"recoCount":5}]})"),
              std::string::npos);
}

TEST_F(RecoStatisticsTest, SavesOfOneDayKeepTheLastTotalAndDaysStayInOrder) {
    config_.targetSummaryList = {Target("a", "Alpha", 10)};
    ASSERT_TRUE(config_.SaveRecoData());
    config_.targetSummaryList = {Target("a", "Alpha", 12)};  // a fresh listing: no history in memory
    ASSERT_TRUE(config_.SaveRecoData());
    // The second save of the day replaces the sample of 10 with 12 rather than adding one. After
    // the save, memory holds the merged history.
    EXPECT_EQ(config_.targetSummaryList[0].recoRecords, (std::vector<RecoRecord>{{20191209, 12}}));

    SetDay(2019, 12, 10);
    config_.targetSummaryList = {Target("a", "Alpha", 15)};
    ASSERT_TRUE(config_.SaveRecoData());
    EXPECT_EQ(config_.targetSummaryList[0].recoRecords,
              (std::vector<RecoRecord>{{20191209, 12}, {20191210, 15}}));

    ASSERT_TRUE(config_.ExportToCSV());
    // The CSV lists the newest date first, while the records themselves are kept oldest first.
    EXPECT_EQ(Read(config_.CsvPath()), "Date,Alpha\n20191210,15\n20191209,12\n");
}

TEST_F(RecoStatisticsTest, NewTargetsReadNaAndUnlistedTargetsLeave) {
    config_.accountSummary.name = "Shop";
    config_.targetSummaryList = {Target("a", "Alpha", 1), Target("gone", "Gone", 4)};
    ASSERT_TRUE(config_.SaveRecoData());
    SetDay(2019, 12, 10);
    config_.targetSummaryList = {Target("a", "Alpha", 2), Target("n", "New, improved", 3)};
    ASSERT_TRUE(config_.SaveRecoData());
    ASSERT_TRUE(config_.ExportToCSV());

    EXPECT_EQ(config_.SaveFilePath().filename(), "ShopRecoDataSave.txt");
    // The save file follows the current listing: a target missing from it loses its stored history
    // as well.
    EXPECT_EQ(Read(config_.SaveFilePath()).find("gone"), std::string::npos);
    // The name with a comma stays one cell.
    EXPECT_EQ(Read(config_.CsvPath()), "Date,Alpha,\"New, improved\"\n20191210,2,3\n20191209,1,N/A\n");
    // Target n has no sample for the 9th, so that cell reads N/A in both files.
    EXPECT_EQ(Read(config_.TransposeCsvPath()),
              "Date,20191210,20191209\nAlpha,2,1\n\"New, improved\",3,N/A\n");
    EXPECT_EQ(config_.CsvPath().filename(), "ShopRecoDataSave.csv");
    EXPECT_EQ(config_.TransposeCsvPath().filename(), "transposeShopRecoDataSave.csv");
}

TEST_F(RecoStatisticsTest, TransposeOfThreeDatesHasOneLinePerHeaderCellOfFourCells) {
    config_.targetSummaryList = {Target("a", "A", 1), Target("b", "B", 2)};
    for (int day : {8, 9, 10}) {
        SetDay(2019, 12, day);
        // Alpha-style growth of one per day: target a starts at 1 and is saved as 2, 3 and 4,
        // while b stays at 2.
        config_.targetSummaryList[0].total_recos += 1;
        ASSERT_TRUE(config_.SaveRecoData());
    }
    ASSERT_TRUE(config_.ExportToCSV());
    EXPECT_EQ(Read(config_.CsvPath()), "Date,A,B\n20191210,4,2\n20191209,3,2\n20191208,2,2\n");
    EXPECT_EQ(Read(config_.TransposeCsvPath()), "Date,20191210,20191209,20191208\nA,4,3,2\nB,2,2,2\n");
    EXPECT_EQ(config_.TransposeCsvPath().filename(), "transposeRecoDataSave.csv");
}

// The export writes the transpose from its own grid; it must be the text that transposing the written file
// gives, for names that need quoting and for missing cells.
TEST_F(RecoStatisticsTest, TransposeFromTheGridEqualsTheTransposeOfTheWrittenFile) {
    // The names cover a comma with quotes, an empty name and both line-break characters. Target a
    // leaves and e arrives on the second day, so the grid also gets a missing cell.
    config_.targetSummaryList = {Target("a", "Plain", 1), Target("b", "Comma, \"quoted\"", 2),
                                 Target("c", "", 3), Target("d", "Two\nlines\r", 4)};
    ASSERT_TRUE(config_.SaveRecoData());
    SetDay(2019, 12, 10);
    config_.targetSummaryList = {Target("b", "Comma, \"quoted\"", 5), Target("c", "", 6),
                                 Target("d", "Two\nlines\r", 7), Target("e", "\"Late\"", 8)};
    ASSERT_TRUE(config_.SaveRecoData());
    ASSERT_TRUE(config_.ExportToCSV());
    // Has to be read now, because ExportTransposeCSV writes to the same path.
    const std::string fromGrid = Read(config_.TransposeCsvPath());
    ASSERT_TRUE(config_.ExportTransposeCSV());
    EXPECT_EQ(fromGrid, Read(config_.TransposeCsvPath()));
    EXPECT_EQ(fromGrid.substr(0, fromGrid.find('\n')), "Date,20191210,20191209");
    EXPECT_NE(fromGrid.find("\"Comma, \"\"quoted\"\"\",5,2\n"), std::string::npos) << fromGrid;
    // Each quote of the name is doubled and the cell is wrapped in another pair, giving three
    // quotes on either side.
    EXPECT_NE(fromGrid.find("\"\"\"Late\"\"\",8,N/A\n"), std::string::npos) << fromGrid;
}

TEST_F(RecoStatisticsTest, EditedSaveFileWithTwoSamplesOfOneDateGivesOneCell) {
    ASSERT_TRUE(fs::CreateFolders(config_.SaveFilePath().parent_path()));
    ASSERT_TRUE(fs::WriteText(config_.SaveFilePath(),
                              R"({"targets":[{"target_name":"A","target_id":"a","recoRecords":[)"
                              R"({"date":20191209,"recoCount":3},{"date":20191209,"recoCount":4}]}]})"));
    // The summary list in memory is empty here, so the export works from the save file alone. Of
    // the two samples for one date the later one, 4, wins.
    ASSERT_TRUE(config_.ExportToCSV());
    EXPECT_EQ(Read(config_.CsvPath()), "Date,A\n20191209,4\n");
    EXPECT_EQ(Read(config_.TransposeCsvPath()), "Date,20191209\nA,4\n");
}

TEST_F(RecoStatisticsTest, HandEditedCsvLineWiderThanTheHeaderWidensTheGrid) {
    ASSERT_TRUE(fs::CreateFolders(config_.CsvPath().parent_path()));
    ASSERT_TRUE(fs::WriteText(config_.CsvPath(), "Date,A\n20191210,1,99\n20191209\n"));
    ASSERT_TRUE(config_.ExportTransposeCSV());
    // The grid is as wide as its widest line, three cells. Cells that a shorter line lacks come
    // out empty, not as N/A, so the third column becomes ",99,".
    EXPECT_EQ(Read(config_.TransposeCsvPath()), "Date,20191210,20191209\nA,1,\n,99,\n");
}

TEST_F(RecoStatisticsTest, MalformedSaveFileIsLeftAsItIsAndNamedWithThePlace) {
    config_.targetSummaryList = {Target("a", "Alpha", 1)};
    config_.targetSummaryList[0].recoRecords = {{20180101, 1}};
    const std::string broken = "{\"targets\":[\n{\"target_id\":\"a\",}]}";
    ASSERT_TRUE(fs::CreateFolders(config_.SaveFilePath().parent_path()));
    ASSERT_TRUE(fs::WriteText(config_.SaveFilePath(), broken));

    auto saved = config_.SaveRecoData();
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().message.find("RecoDataSave.txt: invalid JSON at line 2, column 18"),
              std::string::npos)
        << saved.error().message;
    // A save that cannot read the old history must not overwrite it, and the records in memory
    // stay unchanged too.
    EXPECT_EQ(Read(config_.SaveFilePath()), broken);
    EXPECT_EQ(config_.targetSummaryList[0].recoRecords, (std::vector<RecoRecord>{{20180101, 1}}));

    EXPECT_FALSE(config_.ExportToCSV().has_value());
    // The export fails before it creates any CSV file.
    EXPECT_FALSE(fs::Exists(config_.CsvPath()));
}

TEST_F(RecoStatisticsTest, ExportWithoutASaveFileWritesNothing) {
    auto exported = config_.ExportToCSV();
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error().code, ErrorCode::NotFound);
    EXPECT_FALSE(fs::Exists(config_.CsvPath()));
}

TEST_F(RecoStatisticsTest, DatabaseNameCannotLeadOutOfTheFolder) {
    config_.accountSummary.name = "../../evil";
    EXPECT_EQ(config_.SaveFilePath().parent_path(), folder_ / "Resources/VuforiaToolsData");
    // Each slash of the name becomes an underscore and the dots stay, so the result is a single
    // file name inside the data folder.
    EXPECT_EQ(config_.SaveFilePath().filename(), ".._.._evilRecoDataSave.txt");
}

TEST_F(RecoStatisticsTest, DataFileKeepsEverythingButTheKeys) {
    config_.accessKey = "0123456789abcdef0123456789abcdef01234567";
    config_.secretKey = "fedcba9876543210fedcba9876543210fedcba98";
    config_.wideMode = true;
    config_.accountSummary.name = "Shop";
    config_.targetSummaryList = {Target("a", "Alpha", 1)};
    ASSERT_TRUE(config_.Store());
    std::string stored = Read(VuforiaToolsConfiguration::DataFile());
    EXPECT_EQ(stored.rfind(R"({"wideMode":true,"accountSummary":{"result_code":"")", 0), 0u) << stored;
    // The key values are searched for as well as the member name, so writing them under another
    // name would also fail.
    EXPECT_EQ(stored.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(stored.find("fedcba98"), std::string::npos);
    EXPECT_EQ(stored.find("accessKey"), std::string::npos);

    // The keys come from the caller because the stored file does not hold them; everything else is
    // read back from it.
    auto loaded = VuforiaToolsConfiguration::Load("k1", "k2");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->accessKey, "k1");
    EXPECT_TRUE(loaded->wideMode);
    EXPECT_EQ(loaded->accountSummary.name, "Shop");
    ASSERT_EQ(loaded->targetSummaryList.size(), 1u);
    EXPECT_EQ(loaded->targetSummaryList[0].target_name, "Alpha");

    // The form shows that a key is set but not its value.
    std::string form = loaded->EditingForm();
    EXPECT_EQ(
        form,
        "Server Access Keys\n  Access Key: set\n  Secret Key: set\nWindow Settings\n  Wide Mode: true\n");
}

}  // namespace
}  // namespace arcon::vws
