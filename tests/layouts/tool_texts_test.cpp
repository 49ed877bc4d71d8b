/*
 * Checks, from pairs of input and expected text, how statuses, dates and errors from the services
 * are worded for the screens. The conversions are called directly and share no state. An unknown
 * status or date is passed through as it came, while the message of an error is kept out of the
 * reason.
 */
#include "layouts/tool_texts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcon::layouts {
namespace {

TEST(ToolTexts, StatusesReadInRussian) {
    // Case does not matter for a known status, an empty one has its own word, and an unknown one
    // is shown unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"success", "обработана"}, {"processing", "в обработке"},
        {"failed", "ошибка"},      {"Success", "обработана"},
        {"", "неизвестно"},        {"deleting", "deleting"},
    };
    for (const auto& [status, shown] : cases) EXPECT_EQ(TargetStatusText(status), shown) << status;
}

TEST(ToolTexts, DatesReadYearFirst) {
    // 01/02/2027 settles the order of the parts: it is the second of January, so the month stays
    // ahead of the day.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-12-25", "2026-12-25"},
        {"2026-12-25T10:20:30Z", "2026-12-25"},
        {"2026-12-25 10:20:30", "2026-12-25"},
        // The statistics keep month/day/year.
        {"12/25/2026", "2026-12-25"},
        {"01/02/2027", "2027-01-02"},
        // Not a date this knows: kept, never cut or guessed at.
        {"2026-12-2", "2026-12-2"},
        {"2026-12-25x", "2026-12-25x"},
        {"25.12.2026", "25.12.2026"},
        {"", ""},
    };
    for (const auto& [date, shown] : cases) EXPECT_EQ(ToolDateText(date), shown) << date;
}

TEST(ToolTexts, ReasonsAreRussianAndNameWhatToCheck) {
    EXPECT_EQ(ToolReason(Error(ErrorCode::Network, "Couldn't connect to server")),
              "сервис VWS не ответил: проверьте адрес VWS и подключение к сети");
    EXPECT_EQ(ToolReason(Error(ErrorCode::Http, "401 AuthenticationFailure")),
              "сервис VWS отказал: проверьте ключи доступа VWS");
    for (ErrorCode code : {ErrorCode::Invalid, ErrorCode::NotFound, ErrorCode::Io, ErrorCode::Internal}) {
        // The message carries a marker word, so a reason that copied the message would be caught
        // by the search below.
        const std::string reason = ToolReason(Error(code, "some English words"));
        EXPECT_EQ(reason.find("English"), std::string::npos) << reason;
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
}  // namespace arcon::layouts
