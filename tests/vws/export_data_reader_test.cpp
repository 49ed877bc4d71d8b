/*
 * Checks that ReadExportData turns a JSON export into target records, tolerating unknown members
 * and nulls, and that its errors say which element failed and where.
 */
#include "vws/export_data_reader.h"

#include <gtest/gtest.h>

namespace arcon::vws {
namespace {

TEST(ExportDataReaderTest, ReadsTargetsAndIgnoresWhatTheRecordLacks) {
    // The bracket inside the string "]" must not end the skipped array. The null element still
    // takes a slot, so the target after it has index 2.
    auto data = ReadExportData(R"( {"version":{"a":[1,"]"]},"targets":[{"target_id":"a","extra":[{}],)"
                               R"("recoRecords":[{"date":20191210,"recoCount":3}]},)"
                               "\n null, {\"target_name\":\"q\\\"\"}]} ");
    ASSERT_TRUE(data.has_value()) << data.error().message;
    ASSERT_EQ(data->targets.size(), 3u);
    EXPECT_EQ(data->targets[0].target_id, "a");
    EXPECT_EQ(data->targets[0].recoRecords, (std::vector<RecoRecord>{{20191210, 3}}));
    EXPECT_EQ(data->targets[2].target_name, "q\"");

    auto empty = ReadExportData(R"({"targets":null})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->targets.empty());
}

TEST(ExportDataReaderTest, ErrorsNameThePlace) {
    auto badValue = ReadExportData("{\"targets\":[{},\n{\"recoRecords\":[{\"date\":\"x\"}]}]}");
    ASSERT_FALSE(badValue.has_value());
    // The index counts from 0, and the position is where the failing element starts, not where the
    // bad date stands.
    EXPECT_NE(badValue.error().message.find("targets[1] at line 2, column 1"), std::string::npos)
        << badValue.error().message;
    EXPECT_NE(badValue.error().message.find("recoRecords"), std::string::npos) << badValue.error().message;

    EXPECT_FALSE(ReadExportData(R"({"targets":{}})").has_value());
    EXPECT_FALSE(ReadExportData(R"([1])").has_value());
    EXPECT_FALSE(ReadExportData("").has_value());
    // An element that is neither an object nor null is an error.
    EXPECT_FALSE(ReadExportData(R"({"targets":[1]})").has_value());
}

}  // namespace
}  // namespace arcon::vws
