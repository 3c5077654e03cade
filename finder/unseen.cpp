#include "finder/unseen.h"

#include <cstring>

#include "common/ascii.h"
#include "finder/ascii_classes.h"
#include "finder/attribute_scanner.h"
#include "finder/work_meter.h"

namespace nuvra {
namespace {

using std::string_view;
constexpr std::size_t npos = string_view::npos;

// In small letters, as startsWithCaseless wants them. U+00AD, U+200B, U+200C, U+200D, U+2060
// and U+FEFF, as bytes and as the entities a page or the browser writes for them.
constexpr string_view kUnseen[] = {
    "\xC2\xAD",     "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x81\xA0",
    "\xEF\xBB\xBF", "&shy;",        "&#173;",       "&#xad;",       "&#8203;",
    "&#x200b;",     "&zwnj;",       "&#8204;",      "&#x200c;",     "&zwj;",
    "&#8205;",      "&#x200d;",     "&#8288;",      "&#x2060;",     "&nobreak;",
    "<wbr>",        "<wbr/>",       "<wbr />"};

constexpr string_view kCommentOpen = "<!--";
// A comment inside an address is short ("<!-- x -->"): a longer one is no part of it, and
// each comment that never closes costs no more than this.
constexpr std::size_t kCommentReach = 64;
constexpr string_view kCommentClose = "-->";

bool isSpace(string_view u) {
    return u == "\xE2\x80\x8B" || u == "&#8203;" || u == "&#x200b;";
}

bool startsAnyway(char c) {
    return c == '\xC2' || c == '\xE2' || c == '\xEF' || c == '&' || c == '<';
}

}  // namespace

std::size_t unseenEnd(string_view text, std::size_t at, Spaces spaces) {
    if (at >= text.size() || !startsAnyway(text[at])) return npos;
    for (string_view u : kUnseen)
        if (u.front() == text[at] && startsWithCaseless(text, at, u))
            return spaces == Spaces::Part && isSpace(u) ? npos : at + u.size();
    if (text.substr(at, kCommentOpen.size()) == kCommentOpen) {
        const std::size_t reach = std::min(text.size(), at + kCommentReach);
        const string_view inside = text.substr(at + kCommentOpen.size(),
                                               reach - std::min(reach, at + kCommentOpen.size()));
        work::add(inside.size());
        const std::size_t close = inside.find(kCommentClose);
        if (close == npos) return npos;
        return at + kCommentOpen.size() + close + kCommentClose.size();
    }
    if (const auto hidden = hiddenElementAt(text, at)) return hidden->end + 1;
    return npos;
}

std::size_t unseenBegin(string_view text, std::size_t end, std::size_t floor, Spaces spaces) {
    if (end <= floor || end > text.size()) return npos;
    const char last = text[end - 1];
    if (last == '\xAD' || last == '\x8B' || last == '\x8C' || last == '\x8D' || last == '\xA0' ||
        last == '\xBF' || last == ';' || last == '>') {
        for (string_view u : kUnseen)
            if (u.back() == last && end - floor >= u.size() &&
                startsWithCaseless(text, end - u.size(), u))
                return spaces == Spaces::Part && isSpace(u) ? npos : end - u.size();
    }
    if (last != '>') return npos;
    if (end - floor >= kCommentClose.size() &&
        text.substr(end - kCommentClose.size(), kCommentClose.size()) == kCommentClose) {
        const std::size_t lowest =
            std::max(floor, end > kCommentReach ? end - kCommentReach : 0);
        const string_view before = text.substr(lowest, end - kCommentClose.size() - lowest);
        work::add(before.size());
        const std::size_t open = before.rfind(kCommentOpen);
        if (open != npos) return lowest + open;
        return npos;
    }
    if (const auto hidden = hiddenElementBefore(text, end, floor)) return hidden->begin;
    return npos;
}

bool isPieceOfLonger(string_view text, std::size_t begin, std::size_t end, std::size_t floor) {
    if (begin > floor) {
        const std::size_t unseen = unseenBegin(text, begin, floor, Spaces::Part);
        if (unseen != npos && unseen > floor &&
            isLocalPart(static_cast<unsigned char>(text[unseen - 1])))
            return true;
    }
    const bool fullWidthDot = text.substr(end, 3) == "\xEF\xBC\x8E";
    const std::size_t after = fullWidthDot ? end + 3 : unseenEnd(text, end);
    if (after == npos || after >= text.size() ||
        !isDomain(static_cast<unsigned char>(text[after])))
        return false;
    // After a zero-width space, only a dot or a hyphen goes on with the host: a letter begins
    // the next word.
    return fullWidthDot || unseenEnd(text, end, Spaces::Part) != npos || text[after] == '.' || text[after] == '-';
}

}  // namespace nuvra
