#include "common/utf8.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace nuvra {
namespace {

TEST(Utf8Test, JudgesEachFormOfSequence) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // Longer than what is handed to GLib at a time, with no stretch ending on a boundary.
    std::string euros;
    for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
    const std::string badEnd = euros + "\xE2\x82";
    const Case cases[] = {
        {.text = "", .valid = true},
        {.text = euros, .valid = true},
        {.text = badEnd, .valid = false},
        {.text = "plain ASCII, more than eight bytes long", .valid = true},
        {.text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", .valid = true},
        {.text = "\xF4\x8F\xBF\xBF", .valid = true},
        // NUL is a character like any other; pages may hold one.
        {.text = std::string_view("a\0b", 3), .valid = true},
        {.text = std::string_view("\xC3\xA9\0\xC3\xA9", 5), .valid = true},
        {.text = std::string_view("\xC3\0", 2), .valid = false},
        {.text = "\xFF", .valid = false},
        {.text = "\x80", .valid = false},
        {.text = "\xC3", .valid = false},
        {.text = "\xE2\x82", .valid = false},
        {.text = "\xC3\x28", .valid = false},
        // Overlong forms.
        {.text = "\xC0\xAF", .valid = false},
        {.text = "\xC1\xBF", .valid = false},
        {.text = "\xE0\x9F\xBF", .valid = false},
        {.text = "\xF0\x8F\xBF\xBF", .valid = false},
        // Surrogates, and past U+10FFFF.
        {.text = "\xED\xA0\x80", .valid = false},
        {.text = "\xED\xBF\xBF", .valid = false},
        {.text = "\xF4\x90\x80\x80", .valid = false},
        {.text = "\xF5\x80\x80\x80", .valid = false},
        // A bad byte right after a run of eight ASCII bytes, or as the last of one.
        {.text = "12345678\xFF", .valid = false},
        {.text = "1234567\xFF", .valid = false},
        {.text = "12345678\xC3\xA9"
                 "1234567\xC3",
         .valid = false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
}

// ASCII is checked a block at a time: a bad byte or a character outside ASCII must be seen at
// every place within, across and after the blocks.
TEST(Utf8Test, SeesEachByteOfALongAsciiRun) {
    for (std::string_view odd : {"\xFF", "\xC3\xA9", "\xC3"}) {
        for (std::size_t at = 0; at <= 300; ++at) {
            std::string s(300, 'a');
            s.insert(at, odd);
            EXPECT_EQ(isValidUtf8(s), g_utf8_validate_len(s.data(), s.size(), nullptr) == TRUE)
                << "at " << at << ": " << testing::PrintToString(std::string(odd));
        }
    }
}

// GLib's check is the reference; no NUL is among the pieces, as GLib turns it down.
TEST(Utf8Test, AgreesWithGLibOnRandomBytes) {
    const std::string_view pieces[] = {
        "a",    "12345678", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
        "\x80", "\xC3",     "\xE0\x9F", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xFF"};
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    // Long enough to pass the stretches GLib is given at a time, and to end one mid-character.
    std::uniform_int_distribution<int> length(0, 60);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = length(rng); k > 0; --k) s += pieces[piece(rng)];
        ASSERT_EQ(isValidUtf8(s), g_utf8_validate_len(s.data(), s.size(), nullptr) == TRUE)
            << testing::PrintToString(s);
    }
}

}  // namespace
}  // namespace nuvra
