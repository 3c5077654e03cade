#pragma once

// Letter case of the letters A to Z alone, whatever the locale: the rule of schemes, host
// names and header names.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvra {

// Inline: searches call these for every byte.
inline bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A to Z lower-cased and every other byte as it is.
std::string asciiLower(std::string_view text);

// Whether `text` holds `word`, given in lower case, at `at`, A to Z in either case.
bool startsWithCaseless(std::string_view text, std::size_t at, std::string_view word);

}  // namespace nuvra
