#pragma once

// A small set of bytes, and the search for the next byte of it in a text, sixteen bytes at a
// time where the processor allows: a search that must look at every byte of a page costs
// little more than reading it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nuvra {

class ByteSet {
  public:
    // The bytes may have at most eight different high nibbles.
    explicit ByteSet(std::string_view bytes);

    bool contains(unsigned char c) const { return (low_[c & 15] & high_[c >> 4]) != 0; }

    // The first position at or after `from` whose byte is in the set, or the text's size.
    std::size_t find(std::string_view text, std::size_t from) const;

  private:
    // A byte is in the set when the bit of its high nibble is set in the entry of its low
    // nibble: two table lookups, which the processor does for sixteen bytes at once.
    alignas(16) std::array<uint8_t, 16> low_{};
    alignas(16) std::array<uint8_t, 16> high_{};
};

}  // namespace nuvra
