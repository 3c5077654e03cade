#include "engine/written_name.h"

#include <utility>
#include <vector>

#include "engine/ascii_classes.h"
#include "engine/attribute_scanner.h"

namespace nuvra {

WrittenName readWrittenName(std::string_view text, std::size_t floor, std::size_t end, bool hidden,
                            std::string& buffer) {
    auto runStart = [&](std::size_t at) {
        while (at > floor && isLocalPart(static_cast<unsigned char>(text[at - 1]))) --at;
        return at;
    };
    WrittenName out{.begin = runStart(end), .firstEnd = end, .name = {}};
    // The pieces after the first, the last one first.
    std::vector<std::pair<std::size_t, std::size_t>> later;
    while (hidden) {
        // Hidden elements right before a piece, as many as there are, when name characters
        // come before them: a reader sees none of them.
        std::size_t before = out.begin;
        while (const auto element = hiddenElementBefore(text, before, floor))
            before = element->begin;
        if (before == out.begin) break;
        const std::size_t piece = runStart(before);
        if (piece == before) break;
        out.written = true;
        if (out.begin < out.firstEnd) later.emplace_back(out.begin, out.firstEnd);
        out.begin = piece;
        out.firstEnd = before;
    }
    const std::string_view first = text.substr(out.begin, out.firstEnd - out.begin);
    if (later.empty()) {
        out.name = first;
        return out;
    }
    buffer.assign(first);
    for (auto p = later.rbegin(); p != later.rend(); ++p)
        buffer.append(text.substr(p->first, p->second - p->first));
    out.name = buffer;
    return out;
}

}  // namespace nuvra
