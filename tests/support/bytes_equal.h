#pragma once

// Byte strings compared with where they part shown, the bytes around it escaped, so that a
// missing CR or a stray quote is visible. Header only: it needs GoogleTest, which the
// benchmarks that share this folder do not link.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace nuvra::test {

inline std::string escapedBytes(const std::string& s, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < s.size() && i < from + count; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline ::testing::AssertionResult bytesEqual(const char* expectedExpr, const char* actualExpr,
                                             const std::string& expected,
                                             const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    std::size_t from = at < 16 ? 0 : at - 16;
    return ::testing::AssertionFailure()
           << expectedExpr << " and " << actualExpr << " differ first at byte " << at << " (sizes "
           << expected.size() << " and " << actual.size() << ")\n"
           << "  expected from byte " << from << ": " << escapedBytes(expected, from, 48) << "\n"
           << "  actual   from byte " << from << ": " << escapedBytes(actual, from, 48);
}

}  // namespace nuvra::test

// The same as an expectation.
#define EXPECT_BYTES_EQ(expected, actual) \
    EXPECT_PRED_FORMAT2(::nuvra::test::bytesEqual, expected, actual)
