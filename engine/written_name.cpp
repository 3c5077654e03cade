#include "engine/written_name.h"

#include <algorithm>
#include <iterator>

#include "engine/ascii_classes.h"
#include "engine/attribute_scanner.h"

namespace nuvra {

WrittenName readWrittenName(std::string_view text, std::size_t floor, std::size_t end, bool hidden,
                            std::string& buffer) {
    auto runStart = [&](std::size_t at) {
        while (at > floor && isLocalPart(static_cast<unsigned char>(text[at - 1]))) --at;
        return at;
    };
    // The pieces are found from the last one back: each goes into the buffer back to front,
    // and the whole is turned round once at the end.
    auto keepBackwards = [&](std::size_t begin, std::size_t pieceEnd) {
        buffer.append(std::make_reverse_iterator(text.begin() + pieceEnd),
                      std::make_reverse_iterator(text.begin() + begin));
    };
    WrittenName out{.begin = runStart(end), .firstEnd = end, .name = {}};
    bool copied = false;
    // Hidden elements right before a piece, as many as there are, when name characters come
    // before them: a reader sees none of them.
    while (hidden && out.begin > floor && text[out.begin - 1] == '>') {
        std::size_t before = out.begin;
        while (const auto element = hiddenElementBefore(text, before, floor))
            before = element->begin;
        if (before == out.begin) break;
        const std::size_t piece = runStart(before);
        if (piece == before) break;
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
