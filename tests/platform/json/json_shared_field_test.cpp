/*
 * Checks record fields held through std::shared_ptr, both one shared list and a list of shared
 * records. VisitFields hands the fields of Holder and Entry to Write and Read, which follow the
 * pointers themselves. The tests cover null in both directions, and what a read does to a value
 * that another owner still holds.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/record_writer.h"

namespace arcon::json {
namespace {

struct Entry {
    int32_t id = 0;
    template <typename V>
    void VisitFields(V& v) {
        v("id", id);
    }
};

struct Holder {
    std::shared_ptr<std::vector<int32_t>> ids;
    std::vector<std::shared_ptr<Entry>> entries;
    template <typename V>
    void VisitFields(V& v) {
        v("ids", ids);
        v("entries", entries);
    }
};

TEST(JsonSharedField, WritesWhatItPointsAtAndNothingAsTheZeroValue) {
    Holder h;
    EXPECT_EQ(Write(h), R"({"ids":[],"entries":[]})");
    h.ids = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 2});
    // The null element is written as a default Entry, giving {"id":0} rather than null.
    h.entries = {std::make_shared<Entry>(Entry{7}), nullptr};
    h.ids->push_back(3);
    EXPECT_EQ(Write(h), R"({"ids":[1,2,3],"entries":[{"id":7},{"id":0}]})");
}

TEST(JsonSharedField, ReadsIntoFreshValuesAndLeavesOtherHoldersAlone) {
    auto shared = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{9});
    Holder h;
    h.ids = shared;
    ASSERT_TRUE(Read(R"({"ids":[4,5],"entries":[{"id":1},null]})", h));
    EXPECT_EQ(*h.ids, (std::vector<int32_t>{4, 5}));
    // Read has to install a new vector in h.ids; filling the old one in place would turn this {9}
    // into {4,5}.
    EXPECT_EQ(*shared, (std::vector<int32_t>{9}));
    ASSERT_EQ(h.entries.size(), 2u);
    EXPECT_EQ(h.entries[0]->id, 1);
    EXPECT_EQ(h.entries[1], nullptr);

    ASSERT_TRUE(Read(R"({"ids":null})", h));
    EXPECT_EQ(h.ids, nullptr);
    EXPECT_FALSE(Read(R"({"ids":["x"]})", h));
}

}  // namespace
}  // namespace arcon::json
