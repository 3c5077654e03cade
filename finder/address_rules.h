#pragma once

// Where the name of an address begins, and what may stand next to an address, for every
// reader of addresses in markup. The markup they are given is valid UTF-8.

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "finder/ascii_classes.h"
#include "finder/work_meter.h"

namespace nuvra {

// What a mailbox can hold (RFC 5321): a longer candidate is no address. A domain name has at
// most 253 characters as text; the 255 octets of the RFC count two bytes of its wire form.
inline constexpr std::size_t kLongestName = 64;
inline constexpr std::size_t kLongestHost = 253;
// How far a name's run of characters is looked back: a name with a few escapes or markers
// in front of it. A longer run is no name.
inline constexpr std::size_t kLongestNameRun = 255;

// Whether an apostrophe at `i` lies between two letters, as in "o'brien": it is then part of
// the name (RFC 5322 allows it), where a quote around an address is not.
inline bool isApostropheInName(std::string_view text, std::size_t i) {
    return i > 0 && i + 1 < text.size() && text[i] == '\'' &&
           isAsciiLetter(static_cast<unsigned char>(text[i - 1])) &&
           isAsciiLetter(static_cast<unsigned char>(text[i + 1]));
}

// Where the run of name characters that ends at `end` begins, looking back no further than
// `floor`: the characters of the address pattern's name, and apostrophes between letters.
// npos when the run is longer than kLongestNameRun. Inline: the plain search calls it for
// every "@".
inline std::size_t nameRunStart(std::string_view text, std::size_t floor, std::size_t end) {
    const std::size_t lowest = std::max(floor, end > kLongestNameRun ? end - kLongestNameRun : 0);
    std::size_t at = end;
    while (at > lowest) {
        const unsigned char c = static_cast<unsigned char>(text[at - 1]);
        if (!isLocalPart(c) && !(c == '\'' && at < end && isApostropheInName(text, at - 1))) break;
        --at;
    }
    work::add(end - at);
    if (at == lowest && at > floor && isLocalPart(static_cast<unsigned char>(text[at - 1])))
        return std::string_view::npos;
    // A run begins with a name character, never with the apostrophe.
    if (at < end && text[at] == '\'') ++at;
    return at;
}

// Where the name before the "@" at `at` begins, when the run of name characters
// [start, at) gives a name that may stand before an "@": an escape glued to its front is left
// out. npos when it gives none: the run is the user or password of a web address's login,
// is glued to another "@", follows a backslash or a slash, or is too long.
std::size_t nameStart(std::string_view text, std::size_t start, std::size_t at);

// The same for a name in pieces, with what hid itself between them left out: the first piece
// is [start, firstEnd) of the text, `name` the whole name put together. The name given is
// name.substr(from - start).
std::size_t nameStart(std::string_view text, std::size_t start, std::size_t firstEnd,
                      std::string_view name);

// A mailto: link's name written wholly in escapes ("mailto:%69%6e%66%6f@"), decoded, when the
// run [start, at) is one; empty otherwise.
std::string encodedMailtoName(std::string_view text, std::size_t start, std::size_t at);

// Whether the address [begin, end) is the user and host of a source repository's SSH remote,
// "git@github.com:acme/site.git" in a git command: a ":" and a path right after the host, and
// the name "git" or a "git " command shortly before it on its line.
bool isSshRemote(std::string_view text, std::size_t begin, std::size_t end);

// Whether a name, on its own, is one that a plain address may have.
bool isPlainName(std::string_view name);

// A letter, digit or combining mark outside ASCII of a script that puts blanks between its
// words: an address next to one is a piece of a longer word that ASCII cannot spell.
// Chinese, Japanese, Korean, Thai and the other scripts that write without blanks end an
// address as a blank does.
bool isForeignWordCharacter(gunichar c);
gunichar characterBefore(std::string_view text, std::size_t at);
gunichar characterAt(std::string_view text, std::size_t at);

}  // namespace nuvra
