#include "engine/written_forms.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/ascii.h"
#include "engine/address_rules.h"
#include "engine/ascii_classes.h"
#include "engine/attribute_scanner.h"
#include "engine/byte_pairs.h"
#include "engine/domain_check.h"

namespace nuvra {
namespace {

using std::string_view;
constexpr std::size_t npos = string_view::npos;

// The words pages put in brackets, in small letters; the text may have them in any case.
constexpr string_view kAtWords[] = {"at", "@", "arroba", "arobase", "chiocciola"};
constexpr string_view kDotWords[] = {"dot", ".", "punkt", "punto", "point", "ponto", "punt"};

struct Brackets {
    string_view open, close;
};
// The browser hands "<at>" over as the page shows it, as text.
constexpr Brackets kBrackets[] = {{"[", "]"}, {"(", ")"}, {"{", "}"}, {"&lt;", "&gt;"}};

// Elements that stand inside a line of text.
constexpr string_view kInlineElements[] = {"abbr", "b",   "bdi", "bdo",  "big",   "cite", "code",
                                           "data", "dfn", "em",  "font", "i",     "ins",  "kbd",
                                           "mark", "q",   "s",   "samp", "small", "span", "strong",
                                           "sub",  "sup", "tt",  "u",    "var"};

// Where a form can be told apart from other text: a bracket and the first letter of an "at"
// word, the "@" of an element or image (a tag, a blank or a quote after it: an "@" followed
// by letters is that of a plain address or of none), "AT", "%4" of "%40", and the "-c" of
// "data-cfemail" and the "n#" of a protected link, which come before the hex form.
const BytePairs& triggers() {
    static const BytePairs pairs{
        {"[{", "aA@cC"}, {"(", "aA@cC"}, {"&", "l"}, {"@", "<\"' \t\n\r&\xC2"},
        {"A", "T"},      {"%", "4"},     {"-", "c"}, {"n", "#"}};
    return pairs;
}

// A tag looked for around an "@" is at most this long.
constexpr std::size_t kTagReach = 512;

// Byte by byte: the strings are a few bytes long, shorter than a call to compare them.
inline bool has(string_view text, std::size_t at, string_view s) {
    if (at > text.size() || text.size() - at < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
        if (text[at + k] != s[k]) return false;
    return true;
}

bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The length of a blank at `at`: an ASCII space, a no-break space, or the entity that the
// browser writes for one.
std::size_t blankAt(string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (isAsciiBlank(text[at])) return 1;
    if (text[at] != '\xC2' && text[at] != '&') return 0;
    if (has(text, at, "\xC2\xA0")) return 2;
    if (has(text, at, "&nbsp;") || has(text, at, "&#160;")) return 6;
    return 0;
}

// The length of a blank that ends at `at`.
std::size_t blankBefore(string_view text, std::size_t at) {
    if (at == 0) return 0;
    if (isAsciiBlank(text[at - 1])) return 1;
    if (text[at - 1] != '\xA0' && text[at - 1] != ';') return 0;
    if (at >= 2 && has(text, at - 2, "\xC2\xA0")) return 2;
    if (at >= 6 && (has(text, at - 6, "&nbsp;") || has(text, at - 6, "&#160;"))) return 6;
    return 0;
}

std::size_t skipBlanks(string_view text, std::size_t at) {
    while (std::size_t n = blankAt(text, at)) at += n;
    return at;
}

std::size_t skipBlanksBack(string_view text, std::size_t at, std::size_t floor) {
    while (std::size_t n = blankBefore(text, at)) {
        if (at - n < floor) break;
        at -= n;
    }
    return at;
}

// Where a word of `words` in brackets that begins at `at` ends, or npos.
std::size_t bracketedWord(string_view text, std::size_t at, std::span<const string_view> words) {
    if (at >= text.size()) return npos;
    if (const char c = text[at]; c != '[' && c != '(' && c != '{' && c != '&') return npos;
    for (const Brackets& b : kBrackets) {
        if (!has(text, at, b.open)) continue;
        const std::size_t word = at + b.open.size();
        for (string_view w : words)
            if (startsWithCaseless(text, word, w) && has(text, word + w.size(), b.close))
                return word + w.size() + b.close.size();
    }
    return npos;
}

bool hasSmallLetter(string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// How much of a run of host characters the address pattern takes: up to the last dot that
// two letters follow, and at most 63 letters after it. 0 when it takes none.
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

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// A whole text that is one address and nothing else, by the rules of a plain one.
bool isWholeAddress(string_view s) {
    const std::size_t at = s.find('@');
    if (at == npos || at == 0) return false;
    const string_view host = s.substr(at + 1);
    auto all = [](string_view part, bool (*in)(unsigned char)) {
        return std::all_of(part.begin(), part.end(),
                           [in](char c) { return in(static_cast<unsigned char>(c)); });
    };
    return all(s.substr(0, at), isLocalPart) && all(host, isDomain) &&
           patternHostLength(host) == host.size() && isAddressHost(host) &&
           nameStart(s, 0, at) == 0;
}

// Where a form puts its name and its host, and what it asks of them.
struct Form {
    std::size_t nameEnd;
    std::size_t hostBegin;
    // The dots of the host may be written as words.
    bool writtenDots = true;
    // "AT" in capitals: neither the name nor the host may be in capitals.
    bool capitals = false;
    // "%40": only in a mailto: link.
    bool mailto = false;
};

class Reader {
  public:
    explicit Reader(string_view text) : text_(text), placeholders_(text) {}

    std::string find() {
        PairScanner scanner(triggers(), text_);
        for (std::size_t i = scanner.next(); i < text_.size(); i = scanner.next())
            if (std::string found = atTrigger(i); !found.empty()) return found;
        return {};
    }

  private:
    std::string atTrigger(std::size_t i) {
        switch (text_[i]) {
            case '[':
            case '(':
            case '{':
            case '&':
                return bracketedAt(i);
            case '@':
                return loneAt(i);
            case 'A':
                // Blanks on both sides, so that no word holds it.
                if (has(text_, i, "AT") && blankBefore(text_, i) && blankAt(text_, i + 2))
                    return read({.nameEnd = skipBlanksBack(text_, i, restart_),
                                 .hostBegin = skipBlanks(text_, i + 2),
                                 .capitals = true});
                return {};
            case '%':
                if (has(text_, i, "%40"))
                    return read(
                        {.nameEnd = i, .hostBegin = i + 3, .writtenDots = false, .mailto = true});
                return {};
            case '-':
                if (i >= 5 && has(text_, i - 4, "data-cfemail=") && isAsciiBlank(text_[i - 5]) &&
                    i + 9 < text_.size() && (text_[i + 9] == '"' || text_[i + 9] == '\''))
                    return hexForm(i + 10);
                return {};
            case 'n':
                if (has(text_, i + 1, "#") &&
                    text_.substr(0, i + 1).ends_with("/cdn-cgi/l/email-protection"))
                    return hexForm(i + 2);
                return {};
        }
        return {};
    }

    std::string bracketedAt(std::size_t i) {
        const std::size_t end = bracketedWord(text_, i, kAtWords);
        if (end == npos) return {};
        // The alt text of an image in place of the sign.
        if (i > 0 && (text_[i - 1] == '"' || text_[i - 1] == '\'') && end < text_.size() &&
            text_[end] == text_[i - 1])
            return imageAlt(i - 1, end);
        return read(
            {.nameEnd = skipBlanksBack(text_, i, restart_), .hostBegin = skipBlanks(text_, end)});
    }

    std::string loneAt(std::size_t i) {
        if (i > 0 && (text_[i - 1] == '"' || text_[i - 1] == '\'') && i + 1 < text_.size() &&
            text_[i + 1] == text_[i - 1])
            return imageAlt(i - 1, i + 1);
        // "<code>@</code>": the element holds the sign and blanks only.
        const std::size_t open = skipBlanksBack(text_, i, restart_);
        const std::size_t close = skipBlanks(text_, i + 1);
        if (open == 0 || text_[open - 1] != '>' || !has(text_, close, "</")) return {};
        std::size_t elementEnd = close + 2;
        while (elementEnd < text_.size() &&
               isAsciiLetter(static_cast<unsigned char>(text_[elementEnd])))
            ++elementEnd;
        const string_view closed = text_.substr(close + 2, elementEnd - close - 2);
        const auto* element = std::find_if(
            std::begin(kInlineElements), std::end(kInlineElements), [&](string_view e) {
                return e.size() == closed.size() && startsWithCaseless(closed, 0, e);
            });
        if (element == std::end(kInlineElements) || !has(text_, elementEnd, ">")) return {};
        const std::size_t tag = tagStart(open - 1);
        const std::size_t afterName = tag + 1 + element->size();
        if (tag == npos || !startsWithCaseless(text_, tag + 1, *element) ||
            !(text_[afterName] == '>' || isAsciiBlank(text_[afterName])))
            return {};
        return read({.nameEnd = skipBlanksBack(text_, tag, restart_),
                     .hostBegin = skipBlanks(text_, elementEnd + 1)});
    }

    // An image whose alt text, between the quotes at `quote` and `closing`, stands for the
    // sign.
    std::string imageAlt(std::size_t quote, std::size_t closing) {
        std::size_t i = quote;
        while (i > 0 && isAsciiBlank(text_[i - 1])) --i;
        if (i == 0 || text_[i - 1] != '=') return {};
        --i;
        while (i > 0 && isAsciiBlank(text_[i - 1])) --i;
        if (i < 4 || !startsWithCaseless(text_, i - 3, "alt") || !isAsciiBlank(text_[i - 4]))
            return {};
        const std::size_t tag = tagStart(i - 3);
        if (tag == npos || !startsWithCaseless(text_, tag, "<img") || !isAsciiBlank(text_[tag + 4]))
            return {};
        const std::size_t reach = std::min(kTagReach, text_.size() - closing);
        const void* end = std::memchr(text_.data() + closing, '>', reach);
        if (!end) return {};
        const std::size_t after = static_cast<const char*>(end) - text_.data() + 1;
        return read({.nameEnd = skipBlanksBack(text_, tag, restart_),
                     .hostBegin = skipBlanks(text_, after)});
    }

    // The "<" of the tag that holds `at`, looked for no further back than the last such look
    // began, so that no stretch is looked at twice. npos when there is none near.
    std::size_t tagStart(std::size_t at) {
        const std::size_t floor = std::max(tagFloor_, at > kTagReach ? at - kTagReach : 0);
        tagFloor_ = std::max(tagFloor_, at);
        if (at <= floor) return npos;
        for (std::size_t i = at; i-- > floor;) {
            if (text_[i] == '<') return i;
            if (text_[i] == '>') return npos;
        }
        return npos;
    }

    // Reads the host from `at`: runs of host characters, joined by dots written as words.
    // Gives where it ends in the text, or npos for a host longer than a domain name may be:
    // it is no domain, and it is not copied.
    std::size_t readHost(std::size_t at, bool writtenDots, std::string& host) const {
        constexpr std::size_t kLongestDomain = 253;
        std::size_t i = at;
        auto run = [&] {
            const std::size_t begin = i;
            while (i < text_.size() && isDomain(static_cast<unsigned char>(text_[i])) &&
                   host.size() + (i - begin) <= kLongestDomain)
                ++i;
            host.append(text_.substr(begin, i - begin));
            return host.size() <= kLongestDomain;
        };
        if (!run()) return npos;
        while (writtenDots && !host.empty()) {
            const std::size_t blank = skipBlanks(text_, i);
            std::size_t next = bracketedWord(text_, blank, kDotWords);
            // "DOT" in capitals stands between blanks, as "AT" does.
            if (next == npos && blank > i && has(text_, blank, "DOT") && blankAt(text_, blank + 3))
                next = blank + 3;
            if (next == npos) break;
            next = skipBlanks(text_, next);
            if (next >= text_.size() || !isDomain(static_cast<unsigned char>(text_[next]))) break;
            host += '.';
            i = next;
            if (!run()) return npos;
        }
        return i;
    }

    std::string read(const Form& form) {
        // The name is the run of name characters right before the form, as in a plain
        // address; no run is read twice.
        const std::size_t floor = restart_;
        restart_ = std::max(restart_, form.hostBegin);
        std::size_t start = form.nameEnd;
        while (start > floor && isLocalPart(static_cast<unsigned char>(text_[start - 1]))) --start;
        if (start == form.nameEnd) return {};
        if (form.mailto && !(start >= 7 && startsWithCaseless(text_, start - 7, "mailto:")))
            return {};

        std::string host;
        const std::size_t end = readHost(form.hostBegin, form.writtenDots, host);
        if (end == npos) return {};
        const std::size_t kept = patternHostLength(host);
        if (kept == 0) return {};
        const bool whole = kept == host.size();
        host.resize(kept);
        if (!isAddressHost(host)) return {};
        const std::size_t from = nameStart(text_, start, form.nameEnd);
        if (from == npos) return {};
        const string_view name = text_.substr(from, form.nameEnd - from);
        if (form.capitals && (!hasSmallLetter(name) || !hasSmallLetter(host))) return {};
        if (isForeignWordCharacter(characterBefore(text_, from)) ||
            (whole && isForeignWordCharacter(characterAt(text_, end))))
            return {};
        if (placeholders_.contains(from)) return {};
        return std::string(name) + '@' + host;
    }

    // The hex form from `at`: a key byte, then each byte of the address XOR the key.
    std::string hexForm(std::size_t at) const {
        std::size_t end = at;
        while (end < text_.size() && isHex(static_cast<unsigned char>(text_[end]))) ++end;
        const std::size_t digits = end - at;
        // An address has at most 254 characters.
        if (digits < 4 || digits % 2 != 0 || digits > 2 * 255) return {};
        auto byte = [&](std::size_t k) {
            return hexValue(text_[at + 2 * k]) * 16 + hexValue(text_[at + 2 * k + 1]);
        };
        const int key = byte(0);
        std::string address;
        for (std::size_t k = 1; k < digits / 2; ++k) address += static_cast<char>(byte(k) ^ key);
        return isWholeAddress(address) ? address : std::string();
    }

    string_view text_;
    PlaceholderValues placeholders_;
    // Where the name of the next form may begin at the earliest.
    std::size_t restart_ = 0;
    std::size_t tagFloor_ = 0;
};

}  // namespace

std::string findWrittenAddress(std::string_view markup) {
    return Reader(markup).find();
}

}  // namespace nuvra
