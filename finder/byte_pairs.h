#pragma once

// A few kinds of byte pair, and the positions in a text where a pair of one of them begins,
// found 64 bytes at a time where the processor allows. Looking for pairs instead of single
// bytes keeps the positions rare in ordinary markup, so that a search that must look at
// every byte of a page costs little more than reading it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace nuvra {

class BytePairs {
  public:
    struct Kind {
        std::string_view first;
        // Empty for any byte, also none at the end of the text.
        std::string_view second;
    };
    // At most eight kinds. A kind may also match pairs whose first byte has the high nibble
    // of one of its first bytes and the low nibble of another (and the same for the second
    // byte): the caller checks what it finds.
    explicit BytePairs(std::initializer_list<Kind> kinds);

    // The first block of 64 bytes at or after `block` (a multiple of 64) where a pair begins,
    // moving `block` to it: bit k of the result for byte k of the block. 0 when none is left.
    uint64_t nextHits(std::string_view text, std::size_t& block) const;

  private:
    // A byte is of a kind when the kind's bit is set in the entries of both its nibbles.
    struct Tables {
        alignas(16) std::array<uint8_t, 16> low{};
        alignas(16) std::array<uint8_t, 16> high{};
        uint8_t of(unsigned char c) const { return low[c & 15] & high[c >> 4]; }
    };
    Tables first_, second_;
};

// The positions of a text where pairs begin, in increasing order.
class PairScanner {
  public:
    PairScanner(const BytePairs& pairs, std::string_view text) : pairs_(pairs), text_(text) {}

    // The next position, or the text's size when there is none.
    std::size_t next() {
        if (pending_ == 0) {
            if (block_ >= text_.size()) return text_.size();
            pending_ = pairs_.nextHits(text_, block_);
            if (pending_ == 0) {
                block_ = text_.size();
                return text_.size();
            }
            base_ = block_;
            block_ += 64;
        }
        const std::size_t at = base_ + static_cast<std::size_t>(__builtin_ctzll(pending_));
        pending_ &= pending_ - 1;
        return at;
    }

  private:
    const BytePairs& pairs_;
    std::string_view text_;
    std::size_t block_ = 0;
    std::size_t base_ = 0;
    uint64_t pending_ = 0;
};

}  // namespace nuvra
