#include "common/ascii.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

// Only A to Z change: other letters, in any locale, are bytes like the rest.
TEST(AsciiTest, LowerCasesOnlyAToZ) {
    struct Case {
        std::string_view text;
        std::string_view lower;
    };
    const Case cases[] = {
        {.text = "", .lower = ""},
        {.text = "HTTP://WWW.Example.COM/Path?Q=1", .lower = "http://www.example.com/path?q=1"},
        {.text = "@[`{AZaz09", .lower = "@[`{azaz09"},
        {.text = "\xC3\x84RGER \xC4\xB0", .lower = "\xC3\x84rger \xC4\xB0"},
        {.text = std::string_view("A\0B", 3), .lower = std::string_view("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asciiLower(c.text), c.lower) << testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace nuvra
