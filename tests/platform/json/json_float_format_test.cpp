#include <charconv>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace arcon::json {
namespace {

std::string ShortestForm(float f) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, f).ptr);
}

// Halves, quarters... 64ths take a shortcut; around the limits of that shortcut the text must still be
// the shortest form that reads back.
TEST(JsonFloatFormat, StepsOfPowersOfTwoMatchTheShortestForm) {
    const float cases[] = {0.5f, -0.5f, 0.015625f, -0.046875f, 1.296875f, 127.984375f, 128.015625f,
                           1023.96875f, 1024.03125f, 16383.9375f, 16384.0625f, 131071.875f, 131072.125f,
                           1048575.75f, 1048576.25f, 8388607.5f, -8388607.5f, 12.5f, -480.25f, 3.75f, 0.1f,
                           1e-3f, 2.5e-8f, 33554432.0f,
                           // Whole numbers past the small-integer path, and -0, keep the shortest form.
                           20000.0f, -65536.0f, 8388607.0f, -0.0f, 1e7f};
    for (float f : cases) {
        Writer w;
        w.Float(f);
        EXPECT_EQ(w.text(), ShortestForm(f)) << ShortestForm(f);
    }
}

}  // namespace
}  // namespace arcon::json
