/*
 * ASCII-only lower-casing and a word match at an offset, both built on the header's per-byte
 * asciiLower.
 */
#include "common/ascii.h"

namespace nuvra {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool startsWithCaseless(std::string_view text, std::size_t at, std::string_view word) {
    // Testing `at` first keeps the subtraction from wrapping below zero.
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(text[at + i]) != word[i]) return false;
    return true;
}

}  // namespace nuvra
