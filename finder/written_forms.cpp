#include "finder/written_forms.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "finder/address_rules.h"
#include "finder/ascii_classes.h"
#include "finder/attribute_scanner.h"
#include "finder/byte_pairs.h"
#include "finder/domain_check.h"
#include "finder/hex_form.h"
#include "finder/stand_ins.h"
#include "finder/unseen.h"
#include "finder/work_meter.h"
#include "finder/written_host.h"
#include "finder/written_name.h"
#include "finder/written_text.h"

namespace nuvra {
namespace {

using namespace written;

// Elements that stand inside a line of text.
constexpr string_view kInlineElements[] = {"abbr", "b",   "bdi", "bdo",  "big",   "cite", "code",
                                           "data", "dfn", "em",  "font", "i",     "ins",  "kbd",
                                           "mark", "q",   "s",   "samp", "small", "span", "strong",
                                           "sub",  "sup", "tt",  "u",    "var"};

// Where a form can be told apart from other text: a bracket and the first letter of an "at"
// word, the "@" of an element or image (a tag, a blank or a quote after it) or of a host
// with written dots (a letter or digit after it), "AT", "%4" of "%40", "<i" of an image,
// the "-c" of "data-cfemail" and the "n#" of a protected link, which come before the hex
// form, and the first two bytes of the full-width sign of Japanese text, which share a kind
// with "n#". "AT" and "%4" share a kind, which also finds "ET" and "!4" here and there: the
// nibbles of no other two kinds mix as rarely in markup.
const BytePairs& triggers() {
    static const BytePairs pairs{{"[{", "aA@cC "},
                                 {"(", "aA@cC "},
                                 {"&", "l"},
                                 {"@",
                                  "<\"' \t\n\r&\xC2"
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
                                 {"A%", "T4"},
                                 {"-", "c"},
                                 {"<", "iI"},
                                 {"n\xEF", "#\xBC"}};
    return pairs;
}

// Where a form puts its name and its host, and what it asks of them.
struct Form {
    std::size_t nameEnd;
    std::size_t hostBegin;
    // The dots of the host may be written as words, and hidden elements left out of the name
    // and the host.
    bool writtenDots = true;
    // "AT" in capitals: neither the name nor the host may be in capitals.
    bool capitals = false;
    // "%40": only in a mailto: link.
    bool mailto = false;
    // A plain "@": the name or the host must be written, or it was a plain address or none.
    bool written = false;
    // Tags of inline elements stood between the sign and the name or the host.
    bool tagged = false;
};

class Reader {
  public:
    explicit Reader(string_view text) : text_(text), placeholders_(text), tags_(text) {}

    std::string find() {
        PairScanner scanner(triggers(), text_);
        for (std::size_t i = scanner.next(); i < text_.size(); i = scanner.next()) {
            // Pages of near-addresses hold an "@" every few bytes: most are turned down here.
            if (text_[i] == '@' && isPlainNearAddress(i)) continue;
            if (std::string found = atTrigger(i); !found.empty()) return found;
        }
        return {};
    }

  private:
    static constexpr string_view kWideSign = "\xEF\xBC\xA0";

    // "info@firma (punkt) de": the name and host plainly, a dot written. Most "@"s with a
    // letter after them are plain near-addresses; only one whose first run of host characters
    // is followed by what may begin a written dot or a tag is read, or one right after a tag,
    // which may end a hidden element inside the name.
    bool isPlainNearAddress(std::size_t i) const {
        if (i + 1 >= text_.size() || !isDomain(static_cast<unsigned char>(text_[i + 1])) ||
            (i > 0 && text_[i - 1] == '>'))
            return false;
        // A name that goes on before what a reader does not see is read in pieces.
        const std::size_t name = nameRunStart(text_, restart_, i);
        if (name != npos && name > restart_ && unseenBegin(text_, name, restart_) != npos)
            return false;
        std::size_t end = i + 1;
        while (end < text_.size() && isDomain(static_cast<unsigned char>(text_[end]))) ++end;
        work::add(end - i);
        const std::size_t next = skipBlanks(text_, end);
        if (next >= text_.size()) return true;
        const char c = text_[next];
        // "\xC2", "\xE2" and "\xEF" begin the invisible characters and the full-width dot.
        return c != '[' && c != '(' && c != '{' && c != '&' && c != '<' && c != 'D' &&
               c != '\xC2' && c != '\xE2' && c != '\xEF';
    }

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
                    return read({.nameEnd = nameEndBefore(i),
                                 .hostBegin = hostBeginAfter(i + 2),
                                 .capitals = true});
                return {};
            case '%':
                if (has(text_, i, "%40"))
                    return read(
                        {.nameEnd = i, .hostBegin = i + 3, .writtenDots = false, .mailto = true});
                return {};
            case '<':
                return atImage(i);
            case '-':
                if (i >= 5 && has(text_, i - 4, "data-cfemail=") && isAsciiBlank(text_[i - 5]) &&
                    i + 9 < text_.size() && (text_[i + 9] == '"' || text_[i + 9] == '\''))
                    return hexForm(i + 10);
                return {};
            case '\xEF':
                if (has(text_, i, kWideSign))
                    return read({.nameEnd = nameEndBefore(i),
                                 .hostBegin = hostBeginAfter(i + kWideSign.size())});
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
            {.nameEnd = nameEndBefore(i), .hostBegin = hostBeginAfter(end)});
    }

    std::string loneAt(std::size_t i) {
        // "<b>anna.meier</b>@<b>kanzlei-meier.ch</b>": tags of inline elements around the
        // sign, and no blank.
        const std::size_t nameEnd = inlineTagsBefore(i);
        const std::size_t hostBegin = inlineTagsAfter(i + 1);
        const bool tagged = nameEnd != i || hostBegin != i + 1;
        // "anna<span>null</span>@": the element's text is the end of a longer name, which the
        // reader sees glued to what stands before the element.
        if (tagged && gluedBeforeTag(nameRunStart(text_, restart_, nameEnd))) return {};
        // A plain near-address was turned down already.
        if (hostBegin < text_.size() && isDomain(static_cast<unsigned char>(text_[hostBegin])) &&
            (tagged || hostBegin == i + 1) && nameEnd > 0 &&
            (isLocalPart(static_cast<unsigned char>(text_[nameEnd - 1])) || !tagged))
            return read({.nameEnd = nameEnd,
                         .hostBegin = hostBegin,
                         .written = true,
                         .tagged = tagged});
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
        const std::size_t tag = tags_.tagStart(open - 1);
        const std::size_t afterName = tag + 1 + element->size();
        if (tag == npos || !startsWithCaseless(text_, tag + 1, *element) ||
            !(text_[afterName] == '>' || isAsciiBlank(text_[afterName])))
            return {};
        return read({.nameEnd = nameEndBefore(tag),
                     .hostBegin = hostBeginAfter(elementEnd + 1)});
    }

    // Where the name of a form that allows blanks around its sign ends, back from `at`: over
    // blanks, and over what a reader does not see with blanks before it ("anna
    // <span hidden>x</span> (at)"). Glued to the name, it is left out of it by the name's
    // reader instead.
    std::size_t nameEndBefore(std::size_t at) const {
        std::size_t end = skipBlanksBack(text_, at, restart_);
        for (int k = 0; k < 4; ++k) {
            const std::size_t unseen = unseenBegin(text_, end, restart_);
            if (unseen == npos) break;
            const std::size_t before = skipBlanksBack(text_, unseen, restart_);
            if (before == unseen) break;
            end = before;
        }
        return end;
    }

    // Where the host of such a form begins, on from `at`: over blanks, and over what a reader
    // does not see with blanks after it.
    std::size_t hostBeginAfter(std::size_t at) const {
        std::size_t begin = skipBlanks(text_, at);
        for (int k = 0; k < 4; ++k) {
            const std::size_t unseen = unseenEnd(text_, begin);
            if (unseen == npos) break;
            const std::size_t after = skipBlanks(text_, unseen);
            if (after == unseen) break;
            begin = after;
        }
        return begin;
    }

    // Where the tags of inline elements that end at `end` begin, at most two of them.
    std::size_t inlineTagsBefore(std::size_t end) {
        for (int k = 0; k < 2 && end > restart_ && text_[end - 1] == '>'; ++k) {
            // A hidden element before the sign is left out of the name, not read as it.
            if (unseenBegin(text_, end, restart_) != npos) break;
            // Only one "@" can follow a tag's ">", so each tag is looked back over once.
            const std::size_t lowest =
                std::max(restart_, end - 1 > kTagReach ? end - 1 - kTagReach : 0);
            std::size_t tag = end - 1;
            while (tag > lowest && text_[tag - 1] != '<' && text_[tag - 1] != '>') --tag;
            work::add(end - tag);
            if (tag == lowest || text_[tag - 1] != '<' || !isInlineTag(tag - 1)) break;
            end = tag - 1;
        }
        return end;
    }

    // Whether the name run beginning at `begin` follows a tag that name characters come
    // right before.
    bool gluedBeforeTag(std::size_t begin) const {
        if (begin == npos || begin <= restart_ || text_[begin - 1] != '>') return false;
        const std::size_t lowest =
            std::max(restart_, begin - 1 > kTagReach ? begin - 1 - kTagReach : 0);
        std::size_t tag = begin - 1;
        while (tag > lowest && text_[tag - 1] != '<' && text_[tag - 1] != '>') --tag;
        work::add(begin - tag);
        return tag > lowest && text_[tag - 1] == '<' && tag - 1 > 0 &&
               isLocalPart(static_cast<unsigned char>(text_[tag - 2]));
    }

    // Where the tags of inline elements that begin at `at` end, at most two of them.
    std::size_t inlineTagsAfter(std::size_t at) const {
        for (int k = 0; k < 2 && at < text_.size() && text_[at] == '<'; ++k) {
            if (unseenEnd(text_, at) != npos) break;
            const auto tag = tagAt(text_, at);
            if (!tag || !isInlineTag(tag->begin)) break;
            at = tag->end + 1;
        }
        return at;
    }

    // Whether the tag at `at` opens or closes an element of kInlineElements.
    bool isInlineTag(std::size_t at) const {
        const auto tag = tagAt(text_, at);
        if (!tag) return false;
        const std::size_t nameAt = at + 1 + (at + 1 < text_.size() && text_[at + 1] == '/');
        std::size_t nameEnd = nameAt;
        while (nameEnd < tag->end && isAsciiLetter(static_cast<unsigned char>(text_[nameEnd])))
            ++nameEnd;
        if (nameEnd == nameAt || !(nameEnd == tag->end || isAsciiBlank(text_[nameEnd]) ||
                                   text_[nameEnd] == '/'))
            return false;
        const string_view name = text_.substr(nameAt, nameEnd - nameAt);
        return std::any_of(std::begin(kInlineElements), std::end(kInlineElements),
                           [&](string_view e) {
                               return e.size() == name.size() && startsWithCaseless(name, 0, e);
                           });
    }

    // An image whose alt text, between the quotes at `quote` and `closing`, stands for the
    // sign.
    std::string imageAlt(std::size_t quote, std::size_t closing) {
        const auto image = tags_.imageOfAlt(quote, closing);
        if (!image) return {};
        return read({.nameEnd = nameEndBefore(image->begin),
                     .hostBegin = hostBeginAfter(image->end + 1)});
    }

    // An image whose file name says it stands for the sign, whatever its alt text.
    std::string atImage(std::size_t i) {
        if (i + 4 >= text_.size() || (text_[i + 1] | 0x20) != 'i') return {};
        const auto image = tagAt(text_, i);
        if (!image || imageSign(text_, *image) != ImageSign::At) return {};
        return read({.nameEnd = nameEndBefore(i),
                     .hostBegin = hostBeginAfter(image->end + 1)});
    }

    std::string read(const Form& form) {
        // The name is the run of name characters right before the form, as in a plain
        // address, with hidden elements left out; no run is read twice.
        const std::size_t floor = restart_;
        restart_ = std::max(restart_, form.hostBegin);
        std::string pieces;
        const WrittenName written =
            readWrittenName(text_, floor, form.nameEnd, form.writtenDots, pieces);
        if (written.name.empty()) return {};
        const std::size_t start = written.begin;
        if (form.mailto && !(start >= 7 && startsWithCaseless(text_, start - 7, "mailto:")))
            return {};

        std::string host;
        const WrittenHost read = readWrittenHost(text_, form.hostBegin, form.writtenDots, host);
        if (read.end == npos ||
            (form.written && !form.tagged && !written.written && !read.written))
            return {};
        const std::size_t kept = patternHostLength(host);
        if (kept == 0) return {};
        const bool whole = kept == host.size();
        host.resize(kept);
        if (!isAddressHost(host)) return {};
        std::size_t from = nameStart(text_, start, written.firstEnd, written.name);
        // "mailto:%69%6e%66%6f%40acme.de": a name wholly in escapes, decoded.
        std::string decoded;
        if (from == npos && written.firstEnd == form.nameEnd)
            decoded = encodedMailtoName(text_, start, form.nameEnd);
        if (from == npos && decoded.empty()) return {};
        if (from == npos) from = start;
        const string_view name = decoded.empty() ? written.name.substr(from - start) : decoded;
        // Pieces put together must make a name on their own: "%<wbr>20x" is no escape the
        // page shows, and no name either.
        if (!isPlainName(name)) return {};
        if (form.capitals && (!hasSmallLetter(name) || !hasSmallLetter(host))) return {};
        if (isForeignWordCharacter(characterBefore(text_, from)) ||
            (whole && isForeignWordCharacter(characterAt(text_, read.end))))
            return {};
        if (placeholders_.contains(from)) return {};
        return addressToWriteTo(name, host);
    }

    std::string hexForm(std::size_t at) const {
        const std::string address = decodeHexForm(text_, at);
        if (address.empty()) return {};
        const std::size_t sign = address.find('@');
        return addressToWriteTo(string_view(address).substr(0, sign),
                                string_view(address).substr(sign + 1));
    }

    string_view text_;
    PlaceholderValues placeholders_;
    TagLookBack tags_;
    // Where the name of the next form may begin at the earliest.
    std::size_t restart_ = 0;
};

}  // namespace

std::string findWrittenAddress(std::string_view markup) {
    return Reader(markup).find();
}

}  // namespace nuvra
