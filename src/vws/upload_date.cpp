/*
 * Finds the date in a raw answer by plain text search, without parsing the JSON, and turns it
 * round: 2024-05-17 comes out as 05/17/2024.
 */
#include "vws/upload_date.h"

#include <vector>

namespace arcon::vws {

Result<std::string> RewriteUploadDate(std::string_view answerText) {
    constexpr std::string_view kKey = "\"upload_date\":\"";
    size_t at = answerText.find(kKey);
    if (at == std::string_view::npos)
        return Fail(ErrorCode::Invalid, "summary answer without an upload date");
    std::string_view rest = answerText.substr(at + kKey.size());
    // A second key ends the text here, so the ten characters taken below cannot run on into the
    // next date.
    if (size_t next = rest.find(kKey); next != std::string_view::npos) rest = rest.substr(0, next);
    if (rest.size() < 10) return Fail(ErrorCode::Invalid, "upload date shorter than 10 characters");
    std::string_view day10 = rest.substr(0, 10);

    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        // With no dash left, the last part takes what remains of the ten characters and ends the
        // loop.
        size_t dash = day10.find('-', start);
        parts.push_back(
            day10.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (parts.size() < 3) return Fail(ErrorCode::Invalid, "upload date without year, month and day");
    std::string out;
    out.append(parts[1]).append("/").append(parts[2]).append("/").append(parts[0]);
    return out;
}

}  // namespace arcon::vws
