#pragma once

// What makes a match of the address pattern an address, for every reader of addresses in
// markup. The markup they are given is valid UTF-8.

#include <glib.h>

#include <cstddef>
#include <string_view>

namespace nuvra {

// The character classes of the address pattern, inline: searches call them for every byte.
inline bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isLocalPart(unsigned char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '%' ||
           c == '+' || c == '-';
}
inline bool isDomain(unsigned char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
inline bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool startsWithCaseless(std::string_view text, std::size_t at, std::string_view word);

// Whether the text after the "@" has labels that make a host and ends in a top-level domain
// that exists.
bool isAddressHost(std::string_view host);

// Where the name before the "@" at `at` begins, when the run of name characters
// [start, at) gives a name that may stand before an "@": an escape glued to its front is left
// out. npos when it gives none.
std::size_t nameStart(std::string_view text, std::size_t start, std::size_t at);

// A letter, digit or combining mark outside ASCII: an address next to one is a piece of a
// longer word that ASCII cannot spell.
bool isForeignWordCharacter(gunichar c);
gunichar characterBefore(std::string_view text, std::size_t at);
gunichar characterAt(std::string_view text, std::size_t at);

// Tells whether a position lies inside the value of a placeholder attribute, for positions
// asked in increasing order. A position is inside one when the last quote before it, of
// either kind, opens `placeholder="`; no quote of that kind comes in between, so the value
// has not ended. Each stretch of text is looked at once, whatever the number of positions.
class PlaceholderValues {
  public:
    explicit PlaceholderValues(std::string_view text) : text_(text) {}

    bool contains(std::size_t at);

  private:
    struct Quote {
        char mark;
        std::size_t last = std::string_view::npos;
        std::size_t judged = std::string_view::npos;
        bool opens = false;
    };

    bool opensPlaceholder(Quote& q);

    std::string_view text_;
    std::size_t seen_ = 0;
    Quote double_{'"'};
    Quote single_{'\''};
};

}  // namespace nuvra
