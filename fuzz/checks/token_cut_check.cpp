// The token cut of the sign-in answer: it fails with a message that never repeats the answer, or gives the
// non-empty text between the first marker and the next unescaped double quote.
#include <string_view>

#include "checks/fuzz_checks.h"
#include "server/token_cut.h"

namespace arcon::fuzz {

std::string CheckTokenCut(Input input) {
    using server::TokenCut;
    std::string_view answer(reinterpret_cast<const char*>(input.data()), input.size());
    const int index = TokenCut::IndexOfToken(answer);
    auto token = TokenCut::Cut(answer);
    if (!token) {
        if (token.error().message.empty()) return "an error without a message";
        if (answer.size() > 8 && token.error().message.find(answer) != std::string::npos)
            return "the error repeats the answer";
        return {};
    }
    if (index < 0) return "a token from an answer without the marker";
    if (token->empty()) return "an empty token";
    const size_t start = static_cast<size_t>(index) + TokenCut::kMarker.size();
    if (answer.substr(start, token->size()) != *token) return "the token is not the text after the marker";
    if (start + token->size() >= answer.size() || answer[start + token->size()] != '"')
        return "the token does not end at a double quote";
    for (size_t i = 0; i < token->size(); ++i) {
        if ((*token)[i] == '\\')
            ++i;
        else if ((*token)[i] == '"')
            return "the token holds an unescaped double quote";
    }
    return {};
}

}  // namespace arcon::fuzz
