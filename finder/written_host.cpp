#include "finder/written_host.h"

#include "finder/ascii_classes.h"
#include "finder/attribute_scanner.h"
#include "finder/unseen.h"
#include "finder/work_meter.h"
#include "finder/written_text.h"

namespace nuvra {

using namespace written;

namespace {

// Where an image at `at` that stands for a dot ends, or npos.
std::size_t dotImageEnd(string_view text, std::size_t at) {
    if (!has(text, at, "<") || at + 4 >= text.size() || (text[at + 1] | 0x20) != 'i') return npos;
    const auto tag = tagAt(text, at);
    if (!tag || imageSign(text, *tag) != ImageSign::Dot) return npos;
    return tag->end + 1;
}

}  // namespace

std::size_t patternHostLength(string_view host) {
    for (std::size_t k = host.size(); k-- > 1;) {
        if (host[k] != '.' || k + 2 >= host.size() ||
            !isAsciiLetter(static_cast<unsigned char>(host[k + 1])) ||
            !isAsciiLetter(static_cast<unsigned char>(host[k + 2])))
            continue;
        std::size_t end = k + 1;
        while (end < host.size() && end - k - 1 < 63 &&
               isAsciiLetter(static_cast<unsigned char>(host[end])))
            ++end;
        return end;
    }
    return 0;
}

WrittenHost readWrittenHost(string_view text, std::size_t at, bool writtenDots, std::string& host) {
    constexpr std::size_t kLongestDomain = 253;
    WrittenHost out{.end = at};
    std::size_t& i = out.end;
    auto run = [&] {
        const std::size_t begin = i;
        while (i < text.size() && isDomain(static_cast<unsigned char>(text[i])) &&
               host.size() + (i - begin) <= kLongestDomain)
            ++i;
        host.append(text.substr(begin, i - begin));
        work::add(i - begin + 1);
        return host.size() <= kLongestDomain;
    };
    // Hidden elements right after a run, as many as there are: a reader sees none of them.
    auto runs = [&] {
        if (!run()) return false;
        while (writtenDots && !host.empty()) {
            const std::size_t unseen = unseenEnd(text, i);
            if (unseen == npos) break;
            out.written = true;
            i = unseen;
            if (!run()) return false;
        }
        return true;
    };
    if (!runs()) return {.end = npos};
    while (writtenDots && !host.empty()) {
        const std::size_t blank = skipBlanks(text, i);
        std::size_t next = bracketedWord(text, blank, kDotWords);
        // "DOT" in capitals stands between blanks, as "AT" does.
        if (next == npos && blank > i && has(text, blank, "DOT") && blankAt(text, blank + 3))
            next = blank + 3;
        if (next == npos) next = dotImageEnd(text, blank);
        // The full-width dot of Japanese text.
        if (next == npos && has(text, blank, "\xEF\xBC\x8E")) next = blank + 3;
        if (next == npos) break;
        next = skipBlanks(text, next);
        if (next >= text.size() || !isDomain(static_cast<unsigned char>(text[next]))) break;
        host += '.';
        out.written = true;
        i = next;
        if (!runs()) return {.end = npos};
    }
    return out;
}

}  // namespace nuvra
