#include "engine/address_rules.h"

#include "common/ascii.h"
#include "engine/ascii_classes.h"

namespace nuvra {
namespace {

// Right after "//", "\/\/" or "\u002F\u002F": the user part of a web address.
bool followsDoubleSlash(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, at);
    if (before.ends_with("//") || before.ends_with("\\/\\/")) return true;
    auto escapedSlash = [&](std::size_t i) {
        return text.substr(i, 5) == "\\u002" && (text[i + 5] == 'f' || text[i + 5] == 'F');
    };
    return at >= 12 && escapedSlash(at - 12) && escapedSlash(at - 6);
}

// What a web address's login may hold before the password's ":": RFC 3986 allows more, but
// brackets and quotes end a login in markup sooner than they stand in one.
bool isLoginCharacter(unsigned char c) {
    return isLocalPart(c) || c == '~' || c == '!' || c == '$' || c == '&' || c == '*' || c == ',' ||
           c == ';' || c == '=' || c == ':';
}

// Whether the name that begins at `start` is the password of a web address's login,
// "scheme://user:password@host". The look back stops at the first character that no login
// holds, an "@" among them, so the looks of different names never overlap.
bool isLoginPassword(std::string_view text, std::size_t start) {
    if (start == 0 || text[start - 1] != ':') return false;
    // The user may begin after an escaped slash, whose letters a login may hold too.
    std::size_t user = start - 1;
    while (!followsDoubleSlash(text, user)) {
        if (user == 0 || !isLoginCharacter(static_cast<unsigned char>(text[user - 1])))
            return false;
        --user;
    }
    return true;
}

// Where an escape glued to the front of a match ends. A script escape begins with the
// backslash right before the match (and only when that backslash is not itself escaped);
// URL escapes come after it.
std::size_t afterEscapes(std::string_view text, std::size_t start, std::size_t at) {
    auto hexRun = [&](std::size_t from, std::size_t n) {
        if (from + n > at) return false;
        for (std::size_t i = from; i < from + n; ++i)
            if (!isHex(static_cast<unsigned char>(text[i]))) return false;
        return true;
    };
    std::size_t slashes = 0;
    while (slashes < start && text[start - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) {
        const char letter = text[start];
        if (letter == 'u' && hexRun(start + 1, 4))
            start += 5;
        else if (letter == 'x' && hexRun(start + 1, 2))
            start += 3;
        else if (letter == 'n' || letter == 'r' || letter == 't')
            start += 1;
    }
    while (start < at && text[start] == '%' && hexRun(start + 1, 2)) start += 3;
    return start;
}

// Before the "@": no dot at either end and no two in a row.
bool isDotAtom(std::string_view local) {
    return !local.empty() && local.front() != '.' && local.back() != '.' &&
           local.find("..") == std::string_view::npos;
}

}  // namespace

std::size_t nameStart(std::string_view text, std::size_t start, std::size_t at) {
    return nameStart(text, start, at, text.substr(start, at - start));
}

std::size_t nameStart(std::string_view text, std::size_t start, std::size_t firstEnd,
                      std::string_view name) {
    // "a@b@acme.de": a piece of something that is no address.
    if (start > 0 && text[start - 1] == '@') return std::string_view::npos;
    // A percent-encoded "//" inside it: the user part of an encoded web address.
    for (std::size_t i = name.find('%'); i != std::string_view::npos; i = name.find('%', i + 1))
        if (startsWithCaseless(name, i, "%2f%2f")) return std::string_view::npos;
    // An escape lies in the first piece, or is none.
    const std::size_t from = afterEscapes(text, start, firstEnd);
    if (from >= firstEnd || !isDotAtom(name.substr(from - start))) return std::string_view::npos;
    if (followsDoubleSlash(text, start) || followsDoubleSlash(text, from) ||
        isLoginPassword(text, start))
        return std::string_view::npos;
    // Right after a backslash that no known escape follows ("foo\+bar@"), or after an
    // escaped one: the name is glued to something that is no address.
    if (from > 0 && text[from - 1] == '\\') return std::string_view::npos;
    return from;
}

bool isForeignWordCharacter(gunichar c) {
    return c >= 0x80 && (g_unichar_isalnum(c) || g_unichar_ismark(c));
}

// The character that ends right before `at`, or 0 at the start. The text is valid UTF-8.
gunichar characterBefore(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    std::size_t begin = at - 1;
    while (begin > 0 && at - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
    return g_utf8_get_char(text.data() + begin);
}

gunichar characterAt(std::string_view text, std::size_t at) {
    return at < text.size() ? g_utf8_get_char(text.data() + at) : 0;
}

}  // namespace nuvra
