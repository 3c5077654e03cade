#include "common/utf8.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

namespace nuvra {
namespace {

// How much GLib is given at a time once a byte outside ASCII comes: long enough for a word
// of such letters, short enough to be back on the fast path soon after it.
constexpr std::ptrdiff_t kStretch = 64;

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Sixteen bytes, which the compiler keeps in one vector register.
using Block = unsigned char __attribute__((vector_size(16)));

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // ASCII, the bulk of any page, 128 bytes at a time and then 8. In loops of their own:
        // with the rest of the body around them, the compiler made them half as fast.
        while (end - p >= 128) {
            Block b[8];
            std::memcpy(b, p, 128);
            const Block any = (b[0] | b[1]) | (b[2] | b[3]) | (b[4] | b[5]) | (b[6] | b[7]);
            uint64_t words[2];
            std::memcpy(words, &any, 16);
            if (((words[0] | words[1]) & kHighBits) != 0) break;
            p += 128;
        }
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & kHighBits) != 0) break;
            p += 8;
        }
        if (p == end) break;
        // A stretch from here, where a character begins, to where one begins again, so that
        // a valid text splits into valid stretches.
        const char* stop = end - p > kStretch ? p + kStretch : end;
        while (stop < end && isContinuation(*stop)) ++stop;
        const gchar* failed = nullptr;
        while (!g_utf8_validate_len(p, stop - p, &failed)) {
            if (*failed != '\0') return false;
            p = failed + 1;
        }
        p = stop;
    }
    return true;
}

}  // namespace nuvra
