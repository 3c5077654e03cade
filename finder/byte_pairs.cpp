#include "finder/byte_pairs.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nuvra {

BytePairs::BytePairs(std::initializer_list<Kind> kinds) {
    int k = 0;
    for (const Kind& kind : kinds) {
        const auto bit = static_cast<uint8_t>(1u << k++);
        for (char b : kind.first) {
            first_.low[static_cast<unsigned char>(b) & 15] |= bit;
            first_.high[static_cast<unsigned char>(b) >> 4] |= bit;
        }
        for (char b : kind.second) {
            second_.low[static_cast<unsigned char>(b) & 15] |= bit;
            second_.high[static_cast<unsigned char>(b) >> 4] |= bit;
        }
        if (kind.second.empty()) {
            for (auto& e : second_.low) e |= bit;
            for (auto& e : second_.high) e |= bit;
        }
    }
}

namespace {

#if defined(__x86_64__)
struct WideTables {
    __m256i firstLow, firstHigh, secondLow, secondHigh;
};

__attribute__((target("avx2"))) inline __m256i kindsOf(__m256i low, __m256i high, const char* p) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i l = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
    const __m256i h = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_and_si256(l, h);
}

__attribute__((target("avx2"))) inline uint32_t hitsThirtyTwo(const WideTables& t, const char* p) {
    const __m256i both = _mm256_and_si256(kindsOf(t.firstLow, t.firstHigh, p),
                                          kindsOf(t.secondLow, t.secondHigh, p + 1));
    const __m256i none = _mm256_cmpeq_epi8(both, _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
}

__attribute__((target("avx2"))) inline __m256i broadcast(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// From `block` on, while 64 bytes and the one after them are there.
__attribute__((target("avx2"))) uint64_t nextSixtyFour(const uint8_t* firstLow,
                                                       const uint8_t* firstHigh,
                                                       const uint8_t* secondLow,
                                                       const uint8_t* secondHigh,
                                                       std::string_view text, std::size_t& block) {
    const WideTables t{broadcast(firstLow), broadcast(firstHigh), broadcast(secondLow),
                       broadcast(secondHigh)};
    for (; block + 64 < text.size(); block += 64) {
        const char* p = text.data() + block;
        const uint64_t hits = hitsThirtyTwo(t, p) | static_cast<uint64_t>(hitsThirtyTwo(t, p + 32))
                                                        << 32;
        if (hits) return hits;
    }
    return 0;
}
#endif

}  // namespace

uint64_t BytePairs::nextHits(std::string_view text, std::size_t& block) const {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const uint64_t hits = nextSixtyFour(first_.low.data(), first_.high.data(),
                                            second_.low.data(), second_.high.data(), text, block);
        if (hits) return hits;
    }
#endif
    for (; block < text.size(); block += 64) {
        uint64_t hits = 0;
        for (std::size_t k = block; k < std::min(block + 64, text.size()); ++k) {
            const auto next = k + 1 < text.size() ? static_cast<unsigned char>(text[k + 1]) : 0;
            if (first_.of(static_cast<unsigned char>(text[k])) & second_.of(next))
                hits |= uint64_t{1} << (k - block);
        }
        if (hits) return hits;
    }
    return 0;
}

}  // namespace nuvra
