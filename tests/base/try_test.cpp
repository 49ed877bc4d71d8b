/*
 * Checks the early-return macros through one small sum in which every stage can fail. Sum parses
 * both texts with Parsed, hands the total to Positive, and appends to a steps list after each
 * stage that succeeds. The table test then compares that list, the success state, and the value or
 * error message with what each case expects.
 */
#include "base/try.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace arcon {
namespace {

Result<int> Parsed(const std::string& text) {
    // Empty text needs its own check: find_first_not_of finds nothing in it and returns npos, so
    // it would otherwise reach std::stoi, which throws.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Fail(ErrorCode::Invalid, "not a number: " + text);
    return std::stoi(text);
}

Result<void> Positive(int v) {
    if (v <= 0) return Fail(ErrorCode::Invalid, "not positive");
    return {};
}

// Adds two numbers given as text; records how far it got, so a missed early return shows.
Result<int> Sum(const std::string& a, const std::string& b, std::vector<std::string>& steps) {
    ARCON_TRY(const int x, Parsed(a));
    steps.push_back("a");
    ARCON_TRY(const int y, Parsed(b));
    steps.push_back("b");
    ARCON_TRY_OK(Positive(x + y));
    steps.push_back("checked");
    return x + y;
}

TEST(TryTest, BindsValuesAndReturnsTheFirstError) {
    struct Case {
        std::string a, b;
        Result<int> expected;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"2", "3", 5, {"a", "b", "checked"}},
        {"x", "3", Fail(ErrorCode::Invalid, "not a number: x"), {}},
        {"2", "y", Fail(ErrorCode::Invalid, "not a number: y"), {"a"}},
        {"0", "0", Fail(ErrorCode::Invalid, "not positive"), {"a", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps;
        Result<int> got = Sum(c.a, c.b, steps);
        EXPECT_EQ(steps, c.steps) << c.a << "+" << c.b;
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.a << "+" << c.b;
        if (got)
            EXPECT_EQ(*got, *c.expected);
        else
            EXPECT_EQ(got.error().message, c.expected.error().message);
    }
}

}  // namespace
}  // namespace arcon
