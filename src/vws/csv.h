#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arcon::vws {

// Comma-separated text as RFC 4180 has it: a cell holding a comma, a double quote or a line break is
// written in double quotes with its quotes doubled; every other cell is written as it is.
void AppendCsvCell(std::string& line, std::string_view cell);

using CsvRow = std::vector<std::string>;

// Reads comma-separated text by the same rules. Records end at "\n" or "\r\n" outside quotes; a final
// line end adds no empty record. Lenient with hand-edited text: a quote inside an unquoted cell is kept
// as a character, text after a closing quote joins the cell, and an unterminated quote runs to the end.
std::vector<CsvRow> ParseCsv(std::string_view text);

}  // namespace arcon::vws
