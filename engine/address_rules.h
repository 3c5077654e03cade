#pragma once

// Where the name of an address begins, and what may stand next to an address, for every
// reader of addresses in markup. The markup they are given is valid UTF-8.

#include <glib.h>

#include <cstddef>
#include <string_view>

namespace nuvra {

// Where the name before the "@" at `at` begins, when the run of name characters
// [start, at) gives a name that may stand before an "@": an escape glued to its front is left
// out. npos when it gives none: the run is the user or password of a web address's login,
// is glued to another "@", or follows a backslash.
std::size_t nameStart(std::string_view text, std::size_t start, std::size_t at);

// The same for a name in pieces, with what hid itself between them left out: the first piece
// is [start, firstEnd) of the text, `name` the whole name put together. The name given is
// name.substr(from - start).
std::size_t nameStart(std::string_view text, std::size_t start, std::size_t firstEnd,
                      std::string_view name);

// A letter, digit or combining mark outside ASCII: an address next to one is a piece of a
// longer word that ASCII cannot spell.
bool isForeignWordCharacter(gunichar c);
gunichar characterBefore(std::string_view text, std::size_t at);
gunichar characterAt(std::string_view text, std::size_t at);

}  // namespace nuvra
