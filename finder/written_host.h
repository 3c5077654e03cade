#pragma once

// The host of an address that a page writes for readers: runs of host characters, joined by
// dots written as words or shown as images, with whatever hides itself left out.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvra {

// How much of a run of host characters the address pattern takes: up to the last dot that
// two letters follow, and at most 63 letters after it. 0 when it takes none.
std::size_t patternHostLength(std::string_view host);

struct WrittenHost {
    // Where the host ends in the text; npos for one longer than a domain name may be: it is
    // no domain, and it is not copied.
    std::size_t end;
    // Whether a dot was written as a word or an image, or a hidden element left out.
    bool written = false;
};

// Reads the host from `at` into `host`, with its dots read back. Only plain dots unless
// `writtenDots`.
WrittenHost readWrittenHost(std::string_view text, std::size_t at, bool writtenDots,
                            std::string& host);

}  // namespace nuvra
