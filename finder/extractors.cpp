#include "finder/extractors.h"

#include <cstring>

#include "common/ascii.h"
#include "common/utf8.h"
#include "finder/address_rules.h"
#include "finder/ascii_classes.h"
#include "finder/attribute_scanner.h"
#include "finder/domain_check.h"
#include "finder/patterns.h"
#include "finder/pcre_pattern.h"
#include "finder/stand_ins.h"
#include "finder/unseen.h"
#include "finder/work_meter.h"
#include "finder/written_forms.h"

namespace nuvra {
namespace {

const PcrePattern& schemePattern() {
    static const PcrePattern p(kSchemePattern);
    return p;
}
const PcrePattern& barePattern() {
    static const PcrePattern p(kBarePattern);
    return p;
}
const PcrePattern& addressPattern() {
    static const PcrePattern p(kAddressPattern);
    return p;
}

// Runs the leftmost search as a series of anchored attempts at the offsets where a match can
// begin, in increasing order. `next(from)` gives the first such offset at or after `from`, or
// npos. The patterns begin with a repeat that must run to the end of its run of characters,
// so one attempt per run decides the whole run: this keeps the search linear where a plain
// search would try every offset of a long run again.
template <class Next>
std::string leftmost(const PcrePattern& pattern, std::string_view subject, Next next) {
    std::string out;
    auto md = pattern.matchData();
    for (std::size_t at = next(0); at != std::string_view::npos; at = next(at + 1)) {
        switch (pattern.matchAt(subject, at, md.get(), out)) {
            case PcrePattern::Result::Match:
                return out;
            case PcrePattern::Result::Error:
                return {};
            case PcrePattern::Result::NoMatch:
                break;
        }
    }
    return {};
}

std::string matchScheme(std::string_view line) {
    // Calling the engine costs more than looking at the next three letters first.
    return leftmost(schemePattern(), line, [&](std::size_t from) {
        for (std::size_t i = from; i + 3 < line.size(); ++i) {
            if (asciiLower(line[i]) == 'h' && asciiLower(line[i + 1]) == 't' &&
                asciiLower(line[i + 2]) == 't' && asciiLower(line[i + 3]) == 'p')
                return i;
        }
        return std::string_view::npos;
    });
}

std::string matchBare(std::string_view line) {
    // Only the first character of each run of word characters: a start inside the run gives
    // the same continuation as the run's start, which lies further left.
    // A run can only begin a host when a dot and a word character follow it.
    auto word = [&](std::size_t i) {
        return i < line.size() && isWord(static_cast<unsigned char>(line[i]));
    };
    return leftmost(barePattern(), line, [&](std::size_t from) {
        for (std::size_t i = from; i < line.size(); ++i) {
            if (!word(i) || (i > 0 && word(i - 1))) continue;
            std::size_t end = i;
            while (word(end)) ++end;
            if (end < line.size() && line[end] == '.' && word(end + 1)) return i;
            i = end;
        }
        return std::string_view::npos;
    });
}

// The address to write to in the match [start, end) whose "@" is at `at`, or empty when the
// match is not one or a stand-in. `floor` is where the search started again.
std::string addressIn(std::string_view text, std::size_t start, std::size_t at, std::size_t end,
                      std::size_t floor, PlaceholderValues& placeholders) {
    const std::string_view host = text.substr(at + 1, end - at - 1);
    if (!isAddressHost(host)) return {};
    std::size_t from = nameStart(text, start, at);
    std::string decoded;
    if (from == std::string_view::npos) {
        decoded = encodedMailtoName(text, start, at);
        if (decoded.empty()) return {};
        from = start;
    }
    if (isForeignWordCharacter(characterBefore(text, from)) ||
        isForeignWordCharacter(characterAt(text, end)))
        return {};
    if (placeholders.contains(from)) return {};
    std::string address =
        addressToWriteTo(decoded.empty() ? text.substr(from, at - from) : decoded, host);
    // What stands around it last: pages of stand-ins then cost no look beyond them.
    if (address.empty() || isPieceOfLonger(text, start, end, floor) ||
        isSshRemote(text, from, end))
        return {};
    return address;
}

}  // namespace

std::string extractUrl(std::string_view line) {
    if (line.empty() || !isValidUtf8(line)) return {};
    if (auto url = matchScheme(line); !url.empty()) return url;
    return matchBare(line);
}

namespace {

// The first address the markup holds plainly.
std::string findPlainAddress(std::string_view markup) {
    const PcrePattern& pattern = addressPattern();
    auto md = pattern.matchData();
    PlaceholderValues placeholders(markup);
    // A match begins where the run of local-part characters before an "@" begins, or where
    // the search started again if that is later. "@" is in no run, so each run is found
    // once, scanning back from its "@".
    std::size_t restart = 0;
    std::size_t pos = 0;
    while (pos < markup.size()) {
        const void* hit = std::memchr(markup.data() + pos, '@', markup.size() - pos);
        if (!hit) return {};
        const std::size_t at = static_cast<const char*>(hit) - markup.data();
        pos = at + 1;
        const std::size_t start = nameRunStart(markup, restart, at);
        // A run longer than any name with its escapes: no name, and no match.
        if (start == std::string_view::npos) continue;
        // The domain needs a dot after its first character. Domains of different "@"s
        // never overlap, so this look stays linear.
        bool dot = false;
        for (std::size_t k = at + 2;
             !dot && k < markup.size() && isDomain(static_cast<unsigned char>(markup[k - 1])); ++k)
            dot = markup[k] == '.';
        if (start == at || !dot) continue;

        // The pattern knows no apostrophe: it is tried from the name's last piece, and the
        // name is taken whole.
        std::size_t tryFrom = at;
        while (tryFrom > start && markup[tryFrom - 1] != '\'') --tryFrom;
        std::size_t begin = 0, end = 0;
        switch (pattern.matchAt(markup, tryFrom, md.get(), begin, end)) {
            case PcrePattern::Result::Error:
                return {};
            case PcrePattern::Result::NoMatch:
                continue;
            case PcrePattern::Result::Match:
                break;
        }
        work::add(end - tryFrom);
        // The match is taken as the pattern gives it: when it is no address or a stand-in,
        // no shorter ending is tried, and the search starts again right after it.
        if (auto address = addressIn(markup, start, at, end, restart, placeholders);
            !address.empty())
            return address;
        restart = end;
        pos = end;
    }
    return {};
}

}  // namespace

std::string findAddress(std::string_view markup) {
    if (markup.empty() || !isValidUtf8(markup)) return {};
    // A page that holds an address plainly gives it, wherever a written form stands.
    if (std::string plain = findPlainAddress(markup); !plain.empty()) return plain;
    return findWrittenAddress(markup);
}

}  // namespace nuvra
