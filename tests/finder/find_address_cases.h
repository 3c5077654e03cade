#pragma once

// The cases of findAddress, one table per rule, kept beside the piece that holds the rule.

#include <gtest/gtest.h>

#include <ostream>

namespace nuvra {

struct Case {
    const char* input;
    const char* expected;
};

inline void PrintTo(const Case& c, std::ostream* os) {
    *os << '\'' << c.input << '\'';
}

class FindAddressCases : public testing::TestWithParam<Case> {};

}  // namespace nuvra
