/*
 * Fixes, with one table row per link, which typed text becomes a browser address and which is
 * refused.
 */
#include "layouts/construction_preview.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace arcon::layouts {
namespace {

struct AddressCase {
    const char* link;
    // Holds the exact address expected, or nullopt when the link must be refused.
    std::optional<std::string> address;
};

// GoogleTest finds this by argument lookup and prints the link as the parameter's value.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.link; }

class BrowserAddressTest : public ::testing::TestWithParam<AddressCase> {};

// Only web links reach the opener, and nothing typed can turn into an option or another program's input.
TEST_P(BrowserAddressTest, OpensWebLinksOnly) {
    EXPECT_EQ(BrowserAddress(GetParam().link), GetParam().address) << GetParam().link;
}

INSTANTIATE_TEST_SUITE_P(
    Links, BrowserAddressTest,
    ::testing::Values(AddressCase{"https://vk.com/arcon", "https://vk.com/arcon"},
                      AddressCase{"HTTP://t.me/arcon?x=1", "HTTP://t.me/arcon?x=1"},
                      AddressCase{"vk.com/arcon", "https://vk.com/arcon"}, AddressCase{"", std::nullopt},
                      AddressCase{"file:///etc/passwd", std::nullopt},
                      AddressCase{"javascript:alert(1)", std::nullopt}, AddressCase{"--help", std::nullopt},
                      AddressCase{"-x.com", std::nullopt}, AddressCase{"vk.com/a b", std::nullopt},
                      AddressCase{"vk.com/a\nb", std::nullopt}, AddressCase{"localhost", std::nullopt}));

}  // namespace
}  // namespace arcon::layouts
