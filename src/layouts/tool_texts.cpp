/*
 * Turns raw states, dates and errors of the VWS tool into wording for its screen. A state or date
 * that fits no known form comes back unchanged, while an error is split: its message goes to the
 * debug log and its code alone picks the phrase returned. Nothing here keeps state between calls.
 */
#include "layouts/tool_texts.h"

#include <algorithm>
#include <cctype>

#include "platform/engine/debug_log.h"

namespace arcon::layouts {

namespace {

// The empty case needs its own test, since all_of is true for an empty range.
bool Digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // Going through unsigned char matters: tolower is undefined for negative values other than
    // EOF, which UTF-8 bytes give where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string TargetStatusText(std::string_view status) {
    const std::string s = Lower(status);
    if (s == "success") return "обработана";
    if (s == "processing") return "в обработке";
    if (s == "failed" || s == "fail") return "ошибка";
    if (s.empty()) return "неизвестно";
    // Returns the original spelling, not the lowered copy: "Suspended" stays "Suspended".
    return std::string(status);
}

// Each branch tests the length before it indexes. Only the layout is checked, so "2026-13-40" also
// passes as a date.
std::string ToolDateText(std::string_view date) {
    // Year first: the day is its first ten characters.
    if (date.size() >= 10 && Digits(date.substr(0, 4)) && date[4] == '-' && Digits(date.substr(5, 2)) &&
        date[7] == '-' && Digits(date.substr(8, 2)) &&
        (date.size() == 10 || date[10] == 'T' || date[10] == ' '))
        return std::string(date.substr(0, 10));
    // Month/day/year, as the statistics keep it.
    if (date.size() == 10 && Digits(date.substr(0, 2)) && date[2] == '/' && Digits(date.substr(3, 2)) &&
        date[5] == '/' && Digits(date.substr(6, 4)))
        return std::string(date.substr(6, 4)) + "-" + std::string(date.substr(0, 2)) + "-" +
               std::string(date.substr(3, 2));
    return std::string(date);
}

std::string ToolReason(const Error& error) {
    engine::DebugLog::Log("VWS tool: " + error.message);
    switch (error.code) {
        case ErrorCode::Network:
            return "сервис VWS не ответил: проверьте адрес VWS и подключение к сети";
        case ErrorCode::Http:
        case ErrorCode::Refused:
            return "сервис VWS отказал: проверьте ключи доступа VWS";
        case ErrorCode::Invalid:
        case ErrorCode::Unsupported:
            return "ответ или файл не прочитан: подробности в журнале";
        case ErrorCode::NotFound:
            return "файл не найден: проверьте папку данных";
        case ErrorCode::Io:
            return "файл не записан: проверьте, что папка данных доступна для записи";
        case ErrorCode::TooLarge:
            return "слишком большой ответ или файл";
        case ErrorCode::Internal:
            break;
    }
    return "внутренняя ошибка: подробности в журнале";
}

}  // namespace arcon::layouts
