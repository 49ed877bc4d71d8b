/*
 * Checks the CSV cell writer and reader, alone and as a round trip, and the scanner that locates
 * the first syntax error in a JSON text. The writer handles one cell at a time, so the tests add
 * the commas and line ends themselves.
 */
#include "vws/csv.h"

#include <gtest/gtest.h>

#include "vws/json_syntax_position.h"

namespace arcon::vws {
namespace {

TEST(CsvTest, QuotesOnlyCellsThatNeedIt) {
    std::string line;
    AppendCsvCell(line, "plain");
    line += ',';
    AppendCsvCell(line, "a,b");
    line += ',';
    AppendCsvCell(line, "say \"x\"");
    line += ',';
    AppendCsvCell(line, "two\nlines");
    // A comma, quote or line feed forces quoting, and an inner quote is doubled.
    EXPECT_EQ(line, "plain,\"a,b\",\"say \"\"x\"\"\",\"two\nlines\"");
}

TEST(CsvTest, ReadsBackWhatItWrites) {
    // The rows include a trailing empty cell and a line break inside a cell, which a plain split
    // on commas and line ends would lose.
    std::vector<CsvRow> rows = {{"Date", "a,b", "q\"t", ""}, {"20191210", "1", "multi\r\nline", "N/A"}};
    std::string text;
    for (const CsvRow& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ',';
            AppendCsvCell(text, row[i]);
        }
        text += '\n';
    }
    EXPECT_EQ(ParseCsv(text), rows);
}

TEST(CsvTest, ReadsLineEndsEmptyCellsAndHandEditedQuotes) {
    EXPECT_EQ(ParseCsv("a,,b\r\nc,\n"), (std::vector<CsvRow>{{"a", "", "b"}, {"c", ""}}));
    EXPECT_EQ(ParseCsv("last line"), (std::vector<CsvRow>{{"last line"}}));
    EXPECT_EQ(ParseCsv("x\"y,z\n"), (std::vector<CsvRow>{{"x\"y", "z"}}));
    // An unclosed quote runs to the end of the text and takes the comma with it.
    EXPECT_EQ(ParseCsv("\"open,end"), (std::vector<CsvRow>{{"open,end"}}));
    EXPECT_TRUE(ParseCsv("").empty());
}

TEST(JsonSyntaxPositionTest, FindsTheFirstBrokenPlace) {
    EXPECT_FALSE(JsonSyntaxErrorOffset(R"({"a":[1,2.5e3,"x\u0041",true,null,{}],"b":{"c":[]}})").has_value());
    std::string text = "{\"targets\":[\n  {\"date\": 12,}\n]}";
    auto offset = JsonSyntaxErrorOffset(text);
    ASSERT_TRUE(offset.has_value());
    // Columns count from 1: the brace after the trailing comma is the 15th character of its line.
    EXPECT_EQ(LineAndColumn(text, *offset), "line 2, column 15");
    EXPECT_EQ(JsonSyntaxErrorOffset("{\"a\":1} x"), 8u);
    // Input that stops too early is reported at its length, one past the last character.
    EXPECT_EQ(JsonSyntaxErrorOffset("{\"a\":"), 5u);
    // Deep nesting is scanned without recursion.
    EXPECT_FALSE(JsonSyntaxErrorOffset(std::string(100000, '[') + std::string(100000, ']')).has_value());
}

}  // namespace
}  // namespace arcon::vws
