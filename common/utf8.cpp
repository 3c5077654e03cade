#include "common/utf8.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

namespace nuvra {
namespace {

// How much GLib is given at a time once a byte outside ASCII comes: long enough for a word
// of such letters, short enough to be back on the fast path soon after it.
constexpr std::ptrdiff_t kStretch = 64;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        // A stretch that ends where a character begins, so that a valid text splits into
        // valid stretches.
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
