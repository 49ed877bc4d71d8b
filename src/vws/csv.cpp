/*
 * Writes one cell at a time onto a line the caller builds, and reads whole texts back into rows of
 * cells. AppendCsvCell adds neither commas nor line ends; those are the caller's. ParseCsv goes
 * through the text once, gathering a cell, then a row, then the list of rows.
 */
#include "vws/csv.h"

namespace arcon::vws {

void AppendCsvCell(std::string& line, std::string_view cell) {
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
        line.append(cell);
        return;
    }
    line.push_back('"');
    for (char c : cell) {
        if (c == '"') line.push_back('"');
        line.push_back(c);
    }
    line.push_back('"');
}

std::vector<CsvRow> ParseCsv(std::string_view text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string cell;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        // A quote opens a quoted part only while the cell is still empty; in ab"c it is ordinary
        // text.
        if (c == '"' && cell.empty()) {
            // A quoted cell (or a quoted part of one): runs to the next quote that is not doubled.
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        cell.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell.push_back(text[i++]);
            }
            continue;
        }
        if (c == ',') {
            row.push_back(std::move(cell));
            // A moved-from string has no promised content, and the quote test above relies on an
            // empty cell.
            cell.clear();
            ++i;
            continue;
        }
        if (c == '\n' || (c == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            i += c == '\r' ? 2 : 1;
            continue;
        }
        // Unquoted text: take the run up to the next special character at once.
        size_t end = text.find_first_of(",\r\n", i + 1);
        // The search began at i + 1 because the character at i is already known to belong to the
        // cell, perhaps a lone "\r"; this also makes each turn advance.
        if (end == std::string_view::npos) end = n;
        cell.append(text.substr(i, end - i));
        i = end;
    }
    // A last record without a line end is still pending here: "a," leaves the row {a} and an empty
    // cell, which gives two cells.
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace arcon::vws
