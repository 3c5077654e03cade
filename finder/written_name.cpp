#include "finder/written_name.h"

#include <algorithm>
#include <iterator>

#include "finder/address_rules.h"
#include "finder/unseen.h"

namespace nuvra {

WrittenName readWrittenName(std::string_view text, std::size_t floor, std::size_t end, bool hidden,
                            std::string& buffer) {
    // A run too long for a name gives none: the name is then empty, which no form takes.
    auto runStart = [&](std::size_t at) {
        const std::size_t begin = nameRunStart(text, floor, at);
        return begin == std::string_view::npos ? at : begin;
    };
    // The pieces are found from the last one back: each goes into the buffer back to front,
    // and the whole is turned round once at the end.
    auto keepBackwards = [&](std::size_t begin, std::size_t pieceEnd) {
        buffer.append(std::make_reverse_iterator(text.begin() + pieceEnd),
                      std::make_reverse_iterator(text.begin() + begin));
    };
    WrittenName out{.begin = runStart(end), .firstEnd = end, .name = {}};
    if (nameRunStart(text, floor, end) == std::string_view::npos) return out;
    bool copied = false;
    std::size_t pieces = 1;
    // What a reader does not see right before a piece, as much as there is, when name
    // characters come before it. A zero-width space parts two words, except right before
    // the sign.
    while (hidden && out.begin > floor) {
        std::size_t before = out.begin;
        for (std::size_t u; (u = unseenBegin(text, before, floor,
                                             before == end ? Spaces::Join : Spaces::Part)) !=
                            std::string_view::npos;)
            before = u;
        if (before == out.begin) break;
        const std::size_t piece = nameRunStart(text, floor, before);
        if (piece == std::string_view::npos || piece == before) break;
        // Each piece holds a character at least: more pieces than a name has characters are
        // none, and are not looked at further.
        if (++pieces > kLongestName) return {.begin = end, .firstEnd = end, .name = {}};
        out.written = true;
        if (out.begin < out.firstEnd) {
            if (!copied) buffer.clear();
            copied = true;
            keepBackwards(out.begin, out.firstEnd);
        }
        out.begin = piece;
        out.firstEnd = before;
    }
    // One piece: it stands in the text as it is.
    if (!copied) {
        out.name = text.substr(out.begin, out.firstEnd - out.begin);
        return out;
    }
    keepBackwards(out.begin, out.firstEnd);
    std::reverse(buffer.begin(), buffer.end());
    out.name = buffer;
    return out;
}

}  // namespace nuvra
