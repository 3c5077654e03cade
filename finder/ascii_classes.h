#pragma once

// The character classes of the address and host patterns, byte by byte. Inline: searches
// call them for every byte.

#include "common/ascii.h"

namespace nuvra {

inline bool isAsciiDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Before the "@" of an address.
inline bool isLocalPart(unsigned char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' ||
           c == '-';
}
// After the "@" of an address.
inline bool isDomain(unsigned char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-';
}
inline bool isHex(unsigned char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A character of a host in a web address.
inline bool isWord(unsigned char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-';
}

}  // namespace nuvra
