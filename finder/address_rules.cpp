#include "finder/address_rules.h"

#include <algorithm>

#include "common/ascii.h"
#include "finder/ascii_classes.h"
#include "finder/work_meter.h"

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
// brackets and quotes end a login in markup sooner than they stand in one, and ";" and ","
// part the fields of a line ("URL:https://acme.de;E-Mail:info@acme.de") far more often than
// they stand in a user name.
bool isLoginCharacter(unsigned char c) {
    return isLocalPart(c) || c == '~' || c == '!' || c == '$' || c == '&' || c == '*' ||
           c == '=' || c == ':';
}

// A login's user and the pieces of its password before the name: longer ones are no login.
// The bound keeps the look back of each name short, whatever the text before it.
constexpr std::size_t kLongestLogin = 128;

// Whether the name that begins at `start` is the password of a web address's login,
// "scheme://user:password@host".
bool isLoginPassword(std::string_view text, std::size_t start) {
    if (start == 0 || text[start - 1] != ':') return false;
    const std::size_t lowest = start - 1 > kLongestLogin ? start - 1 - kLongestLogin : 0;
    std::size_t run = start - 1;
    while (run > lowest && isLoginCharacter(static_cast<unsigned char>(text[run - 1]))) --run;
    work::add(start - run);
    if (run == lowest && run > 0 && isLoginCharacter(static_cast<unsigned char>(text[run - 1])))
        return false;
    // "//" and "\/\/" end in a slash, which no login holds: they stand right before the run.
    // "\u002F\u002F" ends in letters a login holds: the run then begins with its last
    // "u002F", right after a backslash.
    if (followsDoubleSlash(text, run)) return true;
    return run > 0 && text[run - 1] == '\\' && run + 5 <= start - 1 &&
           followsDoubleSlash(text, run + 5);
}

// Whether the slash at `slash` lies in the path of a web address with its scheme, as in
// "https://formsubmit.co/info@acme.de": form services take the mailbox they send to as a whole
// piece of their path, where "mailto:/dev/null@acme.org" and "/team/info@acme.de" are pieces
// of a path of their own. The look back stops at what no web address holds, an "@" among
// them, so the looks of different names share no bytes.
bool isInWebAddressPath(std::string_view text, std::size_t slash) {
    constexpr std::size_t kReach = 128;
    const std::size_t lowest = slash > kReach ? slash - kReach : 0;
    for (std::size_t i = slash; i > lowest; --i) {
        const char c = text[i - 1];
        if (c == '@' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '(' ||
            static_cast<unsigned char>(c) <= ' ') {
            work::add(slash - i);
            return false;
        }
        if (c == '/' && i >= 2 && text[i - 2] == '/' && i >= 3 && text[i - 3] == ':') {
            work::add(slash - i);
            const std::size_t colon = i - 3;
            return (colon >= 4 && startsWithCaseless(text, colon - 4, "http")) ||
                   (colon >= 5 && startsWithCaseless(text, colon - 5, "https"));
        }
    }
    work::add(slash - lowest);
    return false;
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
    // Only the parity of the backslashes counts, and a run of them is looked at for the one
    // name that follows it.
    std::size_t slashes = 0;
    while (slashes < start && text[start - 1 - slashes] == '\\') ++slashes;
    work::add(slashes);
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

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Scripts whose words stand without blanks between them: a letter of one next to an address
// is the text around it, not a piece of its name or host.
bool writesWithoutBlanks(gunichar c) {
    // The full-width and half-width forms sit beside Japanese text.
    if (c >= 0xFF00 && c <= 0xFFEF) return true;
    switch (g_unichar_get_script(c)) {
        case G_UNICODE_SCRIPT_HAN:
        case G_UNICODE_SCRIPT_HIRAGANA:
        case G_UNICODE_SCRIPT_KATAKANA:
        case G_UNICODE_SCRIPT_BOPOMOFO:
        case G_UNICODE_SCRIPT_HANGUL:
        case G_UNICODE_SCRIPT_YI:
        case G_UNICODE_SCRIPT_THAI:
        case G_UNICODE_SCRIPT_LAO:
        case G_UNICODE_SCRIPT_KHMER:
        case G_UNICODE_SCRIPT_MYANMAR:
        case G_UNICODE_SCRIPT_TIBETAN:
            return true;
        default:
            break;
    }
    // The prolonged sound mark and the iteration marks of Japanese belong to no one script.
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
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
    // An escape lies in the first piece, or is none. An apostrophe right after an escape
    // ("\n'jane@") is a quote around the name, as at the start of a run.
    std::size_t from = afterEscapes(text, start, firstEnd);
    if (from > start && from < firstEnd && text[from] == '\'') ++from;
    if (from >= firstEnd || !isDotAtom(name.substr(from - start)) ||
        name.size() - (from - start) > kLongestName)
        return std::string_view::npos;
    if (followsDoubleSlash(text, start) || followsDoubleSlash(text, from) ||
        isLoginPassword(text, start))
        return std::string_view::npos;
    // Right after a backslash that no known escape follows ("foo\+bar@"), or after an
    // escaped one: the name is glued to something that is no address. Right after a slash it
    // is the last piece of a path ("/dev/null@acme.org").
    if (from > 0 && text[from - 1] == '\\') return std::string_view::npos;
    for (const std::size_t i : {start, from})
        if (i > 0 && text[i - 1] == '/' && !isInWebAddressPath(text, i - 1))
            return std::string_view::npos;
    return from;
}

std::string encodedMailtoName(std::string_view text, std::size_t start, std::size_t at) {
    if (start < 7 || !startsWithCaseless(text, start - 7, "mailto:") || (at - start) % 3 != 0 ||
        at - start > 3 * kLongestName)
        return {};
    std::string name;
    for (std::size_t i = start; i < at; i += 3) {
        if (text[i] != '%' || !isHex(static_cast<unsigned char>(text[i + 1])) ||
            !isHex(static_cast<unsigned char>(text[i + 2])))
            return {};
        const char c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        // An escaped escape would be read twice.
        if (c == '%' || !isLocalPart(static_cast<unsigned char>(c))) return {};
        name += c;
    }
    return isPlainName(name) ? name : std::string();
}

bool isSshRemote(std::string_view text, std::size_t begin, std::size_t end) {
    if (end + 1 >= text.size() || text[end] != ':') return false;
    const unsigned char first = static_cast<unsigned char>(text[end + 1]);
    if (!isLocalPart(first) && first != '/' && first != '~') return false;
    if (startsWithCaseless(text, begin, "git@")) return true;
    // A command is short: "git clone --depth 1 user@host:path".
    constexpr std::size_t kCommandReach = 64;
    const std::size_t lowest = begin > kCommandReach ? begin - kCommandReach : 0;
    for (std::size_t i = begin; i-- > lowest;) {
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '>') return false;
        if (i + 4 <= begin && startsWithCaseless(text, i, "git ") &&
            (i == 0 || !isAsciiLetter(static_cast<unsigned char>(text[i - 1]))))
            return true;
    }
    return false;
}

bool isPlainName(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!isLocalPart(static_cast<unsigned char>(name[i])) && !isApostropheInName(name, i))
            return false;
    return nameStart(name, 0, name.size()) == 0;
}

bool isForeignWordCharacter(gunichar c) {
    return c >= 0x80 && (g_unichar_isalnum(c) || g_unichar_ismark(c)) && !writesWithoutBlanks(c);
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
