/*
 * Searches for the next byte of a set through two nibble tables that the constructor fills. find
 * uses the sixteen-byte search where SSSE3 is present, and findEach handles the tail or, without
 * SSSE3, the whole text.
 */
#include "engine/byte_set.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nuvra {

ByteSet::ByteSet(std::string_view bytes) {
    int bits = 0;
    for (char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        // Each high nibble gets a bit of its own, which keeps the test exact. For "@<" (0x40,
        // 0x3C), "L" (0x4C) finds bit 2 in its low entry and bit 1 in its high one, so it is not a
        // member. A ninth high nibble would get no bit, and its bytes would never be found.
        if (!high_[c >> 4]) high_[c >> 4] = static_cast<uint8_t>(1u << bits++);
        low_[c & 15] |= high_[c >> 4];
    }
}

namespace {

std::size_t findEach(const ByteSet& set, std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (set.contains(static_cast<unsigned char>(text[i]))) return i;
    return text.size();
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) std::size_t findSixteen(const uint8_t* low, const uint8_t* high,
                                                         const ByteSet& set, std::string_view text,
                                                         std::size_t from) {
    const __m128i lowTable = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i highTable = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const char* p = text.data();
    std::size_t i = from;
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i l = _mm_shuffle_epi8(lowTable, _mm_and_si128(v, nibble));
        const __m128i h = _mm_shuffle_epi8(highTable, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(l, h), _mm_setzero_si128());
        // The inversion also sets the upper 16 bits; unmasked, they would report a hit in every
        // block.
        const unsigned hits = ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu;
        if (hits) return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
    // Fewer than sixteen bytes remain here; a `from` at or past the end gives the text's size.
    return findEach(set, text, i);
}
#endif

}  // namespace

std::size_t ByteSet::find(std::string_view text, std::size_t from) const {
#if defined(__x86_64__)
    static const bool sixteen = __builtin_cpu_supports("ssse3");
    if (sixteen) return findSixteen(low_.data(), high_.data(), *this, text, from);
#endif
    return findEach(*this, text, from);
}

}  // namespace nuvra
