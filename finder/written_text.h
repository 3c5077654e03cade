#pragma once

// The pieces of text that the written forms of an address are made of: blanks, and the words
// in brackets that stand for the "@" and the dots. Inline: the forms look at them at every
// place where one may begin.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "common/ascii.h"

namespace nuvra::written {

using std::string_view;
inline constexpr std::size_t npos = string_view::npos;

// The words pages put in brackets, in small letters; the text may have them in any case.
inline constexpr string_view kAtWords[] = {"at", "@", "arroba", "arobase", "chiocciola"};
inline constexpr string_view kDotWords[] = {"dot", ".", "punkt", "punto", "point", "ponto", "punt"};

// Byte by byte: the strings are a few bytes long, shorter than a call to compare them.
inline bool has(string_view text, std::size_t at, string_view s) {
    if (at > text.size() || text.size() - at < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (text[at + k] != s[k]) return false;
    return true;
}

inline bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The length of a blank at `at`: an ASCII space, a no-break space, or the entity that the
// browser writes for one.
inline std::size_t blankAt(string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (isAsciiBlank(text[at])) return 1;
    if (text[at] != '\xC2' && text[at] != '&') return 0;
    if (has(text, at, "\xC2\xA0")) return 2;
    if (has(text, at, "&nbsp;") || has(text, at, "&#160;")) return 6;
    return 0;
}

// The length of a blank that ends at `at`.
inline std::size_t blankBefore(string_view text, std::size_t at) {
    if (at == 0) return 0;
    if (isAsciiBlank(text[at - 1])) return 1;
    if (text[at - 1] != '\xA0' && text[at - 1] != ';') return 0;
    if (at >= 2 && has(text, at - 2, "\xC2\xA0")) return 2;
    if (at >= 6 && (has(text, at - 6, "&nbsp;") || has(text, at - 6, "&#160;"))) return 6;
    return 0;
}

inline std::size_t skipBlanks(string_view text, std::size_t at) {
    while (std::size_t n = blankAt(text, at)) at += n;
    return at;
}

inline std::size_t skipBlanksBack(string_view text, std::size_t at, std::size_t floor) {
    while (std::size_t n = blankBefore(text, at)) {
        if (at - n < floor) break;
        at -= n;
    }
    return at;
}

struct Brackets {
    string_view open, close;
};
// The browser hands "<at>" over as the page shows it, as text.
inline constexpr Brackets kBrackets[] = {{"[", "]"}, {"(", ")"}, {"{", "}"}, {"&lt;", "&gt;"}};

// After at most two blanks from `at`: pages write "[ at ]" as well as "[at]".
inline std::size_t skipTwoBlanks(string_view text, std::size_t at) {
    for (int k = 0; k < 2; ++k) at += blankAt(text, at);
    return at;
}

// Where a word of `words` in brackets that begins at `at` ends, or npos.
inline std::size_t bracketedWord(string_view text, std::size_t at,
                                 std::span<const string_view> words) {
    if (at >= text.size()) return npos;
    if (const char c = text[at]; c != '[' && c != '(' && c != '{' && c != '&') return npos;
    for (const Brackets& b : kBrackets) {
        if (!has(text, at, b.open)) continue;
        const std::size_t word = skipTwoBlanks(text, at + b.open.size());
        for (string_view w : words) {
            if (!startsWithCaseless(text, word, w)) continue;
            const std::size_t close = skipTwoBlanks(text, word + w.size());
            if (has(text, close, b.close)) return close + b.close.size();
        }
    }
    return npos;
}

inline bool hasSmallLetter(string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace nuvra::written
