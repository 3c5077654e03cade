#include "engine/stand_ins.h"

#include <algorithm>

#include "common/ascii.h"
#include "engine/ascii_classes.h"
#include "engine/domain_check.h"

namespace nuvra {
namespace {

using std::string_view;

// `word` in small letters.
bool equalCaseless(string_view text, string_view word) {
    return text.size() == word.size() && startsWithCaseless(text, 0, word);
}

bool sameCaseless(string_view a, string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

template <std::size_t N>
bool isOneOf(string_view text, const string_view (&words)[N]) {
    return std::any_of(std::begin(words), std::end(words),
                       [&](string_view w) { return equalCaseless(text, w); });
}

// The host itself or a name below it.
bool isAtOrBelow(string_view host, string_view domain) {
    if (host.size() == domain.size()) return equalCaseless(host, domain);
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           startsWithCaseless(host, host.size() - domain.size(), domain);
}

// Reserved for documentation by RFC 2606 and RFC 6761, with every name below them. The
// endings .example and .test are reserved too, but stay: the demo pages and the tests use
// them, and real pages do not.
constexpr string_view kReservedDomains[] = {"example.com", "example.net", "example.org"};

// The words that templates put where the domain goes. Each was found in place of a real
// address on contact pages; none is a domain whose own people publish addresses there.
constexpr string_view kFillerDomains[] = {
    "company.com",      // "info@company.com": a shop template's footer
    "domain.com",       // "uni@domain.com", "name@domain.com": club and school templates
    "email.com",        // "info@email.com", "user@email.com": contact forms' sample text
    "yourdomain.com",   // "info@yourdomain.com": hosting and site-builder templates
    "your-domain.com",  // the same, with a hyphen
    "mydomain.com",     // "me@mydomain.com": the same
    "yourcompany.com",  // "sales@yourcompany.com": business templates
    "website.com",      // "info@website.com": theme demos
    "yoursite.com",     // "contact@yoursite.com": theme demos
};

// Names that only hold the place of one: the letters a template fills in later, and the
// words of a form's sample.
constexpr string_view kPlaceholderNames[] = {
    "your",      "yourname",   "your.name",          "your_name",
    "youremail", "your.email", "firstname.lastname", "vorname.nachname",
};

// Free-mail providers: their role names belong to the provider, never to a page's owner, and
// templates write "info@gmail.com" where the owner's own mailbox goes.
constexpr string_view kFreeMailDomains[] = {"gmail.com", "googlemail.com", "yahoo.com",
                                            "hotmail.com", "outlook.com"};
constexpr string_view kRoleNames[] = {"info",  "contact", "mail",  "email",  "office",
                                      "admin", "sales",   "hello", "support"};

// "XXXX", "xxx": at least three of the letter a template fills in.
bool isPlaceholderLetters(string_view name) {
    return name.size() >= 3 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c == 'x' || c == 'X'; });
}

// "test@test.com", "email@email.co.uk": the name is the host's only label before a public
// suffix.
bool isNameAsDomain(string_view name, string_view host) {
    return host.size() > name.size() + 1 && host[name.size()] == '.' &&
           sameCaseless(host.substr(0, name.size()), name) &&
           isPublicSuffix(host.substr(name.size() + 1));
}

// The markers that pages put into an address against robots, longer ones first so that
// "REMOVE-THIS" is not read as "REMOVE" and a rest.
constexpr string_view kMarkers[] = {"removethis", "remove-this", "removeme", "no-spam", "nospam"};

bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

// The text with its first marker taken out, together with one separator that joins it to
// the rest, or the text as it is. A marker counts as a whole piece between separators (or
// the ends), in any letter case; glued to a letter or digit it counts only in capitals, next
// to no capital.
std::string withoutMarker(string_view text, string_view separators) {
    auto isSeparator = [&](std::size_t i) {
        return i < text.size() && separators.find(text[i]) != string_view::npos;
    };
    for (string_view marker : kMarkers) {
        for (std::size_t p = 0; p + marker.size() <= text.size(); ++p) {
            if (!startsWithCaseless(text, p, marker)) continue;
            const std::size_t end = p + marker.size();
            const string_view piece = text.substr(p, marker.size());
            const bool capitals = std::none_of(piece.begin(), piece.end(),
                                               [](char c) { return c >= 'a' && c <= 'z'; });
            const bool leftSeparator = p > 0 && isSeparator(p - 1);
            const bool rightSeparator = isSeparator(end);
            const bool leftEdge = p == 0 || leftSeparator || (capitals && !isCapital(text[p - 1]));
            const bool rightEdge =
                end == text.size() || rightSeparator || (capitals && !isCapital(text[end]));
            if (!leftEdge || !rightEdge) continue;
            // A whole piece goes with one of its separators; of two, the dot stays, as in a
            // host it parts labels. A glued one goes alone.
            std::size_t from = p, to = end;
            const bool whole = (p == 0 || leftSeparator) && (end == text.size() || rightSeparator);
            if (whole && rightSeparator && !(leftSeparator && text[end] == '.'))
                ++to;
            else if (whole && leftSeparator)
                --from;
            std::string out(text.substr(0, from));
            out.append(text.substr(to));
            return out;
        }
    }
    return std::string(text);
}

// Before the "@": no dot at either end, none twice in a row.
bool isDotAtom(string_view name) {
    return !name.empty() && name.front() != '.' && name.back() != '.' &&
           name.find("..") == string_view::npos &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return isLocalPart(static_cast<unsigned char>(c)); });
}

// Whether a marker begins anywhere in the text: most addresses hold none, and are not copied
// to be read back.
bool holdsMarker(string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = asciiLower(text[i]), d = asciiLower(text[i + 1]);
        if (!((c == 'n' && d == 'o') || (c == 'r' && d == 'e'))) continue;
        for (string_view marker : kMarkers)
            if (startsWithCaseless(text, i, marker)) return true;
    }
    return false;
}

}  // namespace

bool isStandIn(string_view name, string_view host) {
    for (string_view reserved : kReservedDomains)
        if (isAtOrBelow(host, reserved)) return true;
    if (isOneOf(host, kFillerDomains) || isOneOf(name, kPlaceholderNames) ||
        isPlaceholderLetters(name) || isNameAsDomain(name, host))
        return true;
    return isOneOf(host, kFreeMailDomains) && isOneOf(name, kRoleNames);
}

std::string addressToWriteTo(string_view name, string_view host) {
    if (!holdsMarker(name) && !holdsMarker(host)) {
        if (isStandIn(name, host)) return {};
        std::string out;
        out.reserve(name.size() + 1 + host.size());
        out.append(name).append(1, '@').append(host);
        return out;
    }
    std::string readName(name), readHost(host);
    // A page marks an address once or twice; a few rounds read back any sensible one.
    for (int round = 0; round < 4; ++round) {
        std::string nextName = withoutMarker(readName, "_-.");
        std::string nextHost = withoutMarker(readHost, "-.");
        if (nextName == readName && nextHost == readHost) break;
        readName = std::move(nextName);
        readHost = std::move(nextHost);
    }
    if (readName.size() != name.size() || readHost.size() != host.size()) {
        if (!isDotAtom(readName) || readHost.find('.') == std::string::npos ||
            !isAddressHost(readHost)) {
            readName = name;
            readHost = host;
        }
    }
    if (isStandIn(readName, readHost)) return {};
    return readName + '@' + readHost;
}

}  // namespace nuvra
