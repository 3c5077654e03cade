#pragma once

// What a reader does not see inside an address: a soft hyphen, a zero-width space, joiner
// or non-joiner, a word joiner (as characters or as entities), a <wbr> tag, a comment, and
// an element that hides itself. Pages put them there to let a line break, or to keep
// machines from reading the address whole; a reader reads past them.

#include <cstddef>
#include <string_view>

namespace nuvra {

// A zero-width space also parts words, in Thai text above all: it joins the pieces of an
// address only where they cannot be two words, before the "@" and in the host.
enum class Spaces { Join, Part };

// Where the unseen stretch that begins at `at` ends, or npos when none begins there.
std::size_t unseenEnd(std::string_view text, std::size_t at, Spaces spaces = Spaces::Join);

// Where the unseen stretch that ends at `end` begins, no further back than `floor`, or npos.
std::size_t unseenBegin(std::string_view text, std::size_t end, std::size_t floor,
                        Spaces spaces = Spaces::Join);

// Whether the match [begin, end) of an address goes on past what a reader does not see,
// into name or host characters on the other side ("in&shy;fo@acme.de",
// "info@acme.co<wbr>.uk"), or past a full-width dot ("info@acme.co．jp"): the match is
// then a piece of the address, which the written forms read whole.
bool isPieceOfLonger(std::string_view text, std::size_t begin, std::size_t end,
                     std::size_t floor);

}  // namespace nuvra
