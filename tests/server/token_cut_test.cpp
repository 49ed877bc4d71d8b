/*
 * Checks how a token is cut out of a sign-in answer as plain text, over a table of answers. Each
 * case gives the expected marker position and either the token or a failure; a separate test
 * covers the logging variant.
 */
#include "server/token_cut.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/engine/debug_log.h"
#include "support/log_capture.h"

namespace arcon::server {
namespace {

struct CutCase {
    const char* label;
    std::string answer;
    std::optional<std::string> token;  // none: the cut fails
    // Position of the word token, just after its opening quote: 2 when it is the first member, 16
    // after {"result":"ok",". It is -1 when the marker is absent, and can be valid even though the
    // cut fails.
    int index;
};

class TokenCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(TokenCutTest, CutsUpToTheClosingQuote) {
    const CutCase& c = GetParam();
    EXPECT_EQ(TokenCut::IndexOfToken(c.answer), c.index);
    auto token = TokenCut::Cut(c.answer);
    if (c.token) {
        ASSERT_TRUE(token.has_value()) << token.error().message;
        EXPECT_EQ(*token, *c.token);
    } else {
        ASSERT_FALSE(token.has_value());
        EXPECT_EQ(token.error().code, ErrorCode::Invalid);
        // An empty string is found in any text, so the check that the error does not quote the
        // answer makes sense only for a non-empty one.
        if (!c.answer.empty()) {
            EXPECT_EQ(token.error().message.find(c.answer), std::string::npos);
        }
    }
}

// The labels become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Answers, TokenCutTest,
    ::testing::Values(CutCase{"TokenLast", R"({"result":"ok","token":"a1b2c3"})", "a1b2c3", 16},
                      CutCase{"MemberAfterToken", R"({"token":"a1b2c3","result":"ok"})", "a1b2c3", 2},
                      CutCase{"LineBreakAfterBrace", "{\"result\":\"ok\",\"token\":\"a1b2c3\"}\r\n", "a1b2c3",
                              16},
                      CutCase{"EscapedQuoteKept", R"({"token":"a\"b\\"})", R"(a\"b\\)", 2},
                      CutCase{"NoMarker", R"({"result":"error","message":"bad login"})", std::nullopt, -1},
                      CutCase{"TooShort", R"({"token":")", std::nullopt, 2},
                      CutCase{"NoClosingQuote", R"({"token":"a1b2)", std::nullopt, 2},
                      CutCase{"EmptyToken", R"({"result":"error","token":""})", std::nullopt, 19},
                      CutCase{"EmptyAnswer", "", std::nullopt, -1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TokenCutLog, WritesThePositionAndNeverTheToken) {
    test_support::LogCapture log;
    auto token = TokenCut::CutAndLog(R"({"result":"ok","token":"secret-token"})");
    log.Stop();
    ASSERT_TRUE(token.has_value());
    // Comparing the complete list of lines also proves that the token was not logged.
    EXPECT_EQ(log.lines, std::vector<std::string>{"IndexOfToken16"});
}

}  // namespace
}  // namespace arcon::server
