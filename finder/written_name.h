#pragma once

// The name of an address that a page writes for readers: the run of name characters right
// before the form, as in a plain address, with the elements that hide themselves inside it
// left out.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvra {

struct WrittenName {
    // Where the name's first piece begins and ends in the text.
    std::size_t begin;
    std::size_t firstEnd;
    // The whole name: a view of the text when it is one piece, else of the buffer that the
    // pieces were put together in. Empty when there is none.
    std::string_view name;
    // Whether a hidden element was left out.
    bool written = false;
};

// Reads the name that ends at `end`, looking back no further than `floor`. With `hidden`, the
// elements that hide themselves between its pieces, or between it and `end`, are left out;
// only a name of more than one piece is copied, into `buffer`.
WrittenName readWrittenName(std::string_view text, std::size_t floor, std::size_t end, bool hidden,
                            std::string& buffer);

}  // namespace nuvra
