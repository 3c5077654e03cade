#include "finder/stand_ins.h"

#include <algorithm>

#include "common/ascii.h"
#include "finder/address_rules.h"
#include "finder/ascii_classes.h"
#include "finder/domain_check.h"
#include "finder/written_host.h"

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

// The name before a public suffix that samples use, under every ending: "vous@example.fr" on
// a news page, "max.mustermann@beispiel.de" on a German form's help, "nom@exemple.fr",
// "nombre@ejemplo.es", "nome@esempio.it", "naam@voorbeeld.nl", "jan@przyklad.pl",
// "nome@exemplo.com.br". Each is the word for "example" of its language.
constexpr string_view kSampleDomainNames[] = {"example", "beispiel", "exemple",  "ejemplo",
                                              "esempio", "voorbeeld", "przyklad", "exemplo"};

// The words that templates put where the domain goes, under every ending:
// "sales@yourcompany.co.uk", "info@ihre-domain.de", "info@yourdomain.com.au". None is a name
// a business would take for its own.
constexpr string_view kTemplateDomainNames[] = {
    "domain",        "yourdomain",   "your-domain",  "mydomain",   "my-domain",
    "yourcompany",   "your-company", "yoursite",     "your-site",  "yourwebsite",
    "ihre-domain",   "ihredomain",   "deine-domain", "meine-domain", "votre-domaine",
    "votredomaine",  "tudominio",    "tu-dominio",   "tuodominio"};

// Words that templates put where the domain goes, but that are also words a business under
// another ending may take: only under .com, where each was found in place of a real address.
constexpr string_view kFillerDomains[] = {
    "company.com",  // "info@company.com": a shop template's footer
    "email.com",    // "info@email.com", "user@email.com": contact forms' sample text
    "website.com",  // "info@website.com": theme demos
};

// Names that only hold the place of one: the letters a template fills in later, the words of
// a form's sample, and the German sample person, whom forms and manuals show where the
// reader's own name goes. "First name.last name" in the other languages too: pages give it as
// the pattern of their staff's addresses ("etunimi.sukunimi@hel.fi", "E-post till enskilda
// skribenter: fornamn.efternamn@..."), and no one's mailbox is called that.
constexpr string_view kPlaceholderNames[] = {
    "your",              "yourname",          "your.name",         "your_name",
    "youremail",         "your.email",        "firstname.lastname", "vorname.nachname",
    "prenom.nom",        "nombre.apellido",   "nome.cognome",      "voornaam.achternaam",
    "imie.nazwisko",     "etunimi.sukunimi",  "fornamn.efternamn", "fornavn.etternavn",
    "fornavn.efternavn", "max.mustermann",    "maxmustermann",     "max_mustermann",
    "erika.mustermann"};

// Free-mail providers: their role names belong to the provider, never to a page's owner, and
// templates write "info@gmail.com" where the owner's own mailbox goes.
constexpr string_view kFreeMailDomains[] = {"gmail.com", "googlemail.com", "yahoo.com",
                                            "hotmail.com", "outlook.com"};
constexpr string_view kRoleNames[] = {"info",  "contact", "mail",  "email",  "office",
                                      "admin", "sales",   "hello", "support"};

// The words that templates use both as the name and as the domain ("test@test.com",
// "info@info.dk", "email@email.co.uk"). A brand's own name as both ("mueller@mueller.de",
// "post@post.ch") is a real mailbox.
constexpr string_view kTemplateWords[] = {"test",    "info",   "email", "e-mail", "mail",
                                          "example", "sample", "demo",  "user",   "name"};

// Whether a label of the host is one of `names` and what follows it a public suffix:
// "example.fr", "mail.beispiel.co.uk". The list is asked only when a label is one.
bool hasNameBeforeSuffix(string_view host) {
    // Most labels are of another length than every such name: they cost no comparison.
    constexpr std::size_t kShortest = 6, kLongest = 13;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = host.find('.', begin);
        if (end == string_view::npos) return false;
        const string_view label = host.substr(begin, end - begin);
        if (label.size() >= kShortest && label.size() <= kLongest &&
            (isOneOf(label, kSampleDomainNames) || isOneOf(label, kTemplateDomainNames)) &&
            isPublicSuffix(host.substr(end + 1)))
            return true;
        begin = end + 1;
    }
}

// "XXXX", "xxx": at least three of the letter a template fills in.
bool isPlaceholderLetters(string_view name) {
    return name.size() >= 3 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c == 'x' || c == 'X'; });
}

// "test@test.com": a template word, as the name and as the host's only label before a
// public suffix.
bool isNameAsDomain(string_view name, string_view host) {
    return isOneOf(name, kTemplateWords) && host.size() > name.size() + 1 &&
           host[name.size()] == '.' && sameCaseless(host.substr(0, name.size()), name) &&
           isPublicSuffix(host.substr(name.size() + 1));
}

// The markers that pages put into an address against robots, longer ones first so that
// "REMOVE-THIS" is not read as "REMOVE" and a rest.
constexpr string_view kMarkers[] = {"removethis", "remove-this", "removeme", "no-spam", "nospam"};

bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isNameSeparator(char c) {
    return c == '_' || c == '-' || c == '.';
}

// The name with every marker taken out, in one pass, together with one separator that joins
// it to the rest. A marker counts as a whole piece between separators (or the ends), in any
// letter case; glued to a letter or digit it counts only in capitals, next to no capital.
std::string nameWithoutMarkers(string_view text) {
    std::string out;
    out.reserve(text.size());
    auto isSeparator = [&](std::size_t i) { return i < text.size() && isNameSeparator(text[i]); };
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t end = string_view::npos;
        for (string_view marker : kMarkers) {
            if (!startsWithCaseless(text, p, marker)) continue;
            const std::size_t e = p + marker.size();
            const string_view piece = text.substr(p, marker.size());
            const bool capitals = std::none_of(piece.begin(), piece.end(),
                                               [](char c) { return c >= 'a' && c <= 'z'; });
            const bool leftEdge =
                p == 0 || isSeparator(p - 1) || (capitals && !isCapital(text[p - 1]));
            const bool rightEdge =
                e == text.size() || isSeparator(e) || (capitals && !isCapital(text[e]));
            if (leftEdge && rightEdge) {
                end = e;
                break;
            }
        }
        if (end == string_view::npos) {
            out += text[p++];
            continue;
        }
        // A whole piece goes with one of its separators; of two, the dot stays. A glued one
        // goes alone.
        const bool leftSeparator = !out.empty() && p > 0 && isSeparator(p - 1) &&
                                   out.back() == text[p - 1];
        const bool rightSeparator = isSeparator(end);
        const bool whole = (p == 0 || isSeparator(p - 1)) && (end == text.size() || rightSeparator);
        if (whole && rightSeparator && !(leftSeparator && text[end] == '.'))
            ++end;
        else if (whole && leftSeparator)
            out.pop_back();
        p = end;
    }
    return out;
}

// The host with every label that is a marker taken out ("nospam.acme.de"). A marker inside a
// label is part of its name: "nospam-shop.de" is another company's domain.
std::string hostWithoutMarkers(string_view host) {
    std::string out;
    out.reserve(host.size());
    std::size_t begin = 0;
    while (begin <= host.size()) {
        std::size_t end = host.find('.', begin);
        if (end == string_view::npos) end = host.size();
        const string_view label = host.substr(begin, end - begin);
        if (!isOneOf(label, kMarkers)) {
            if (!out.empty()) out += '.';
            out.append(label);
        }
        begin = end + 1;
    }
    return out;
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

// Whether a host read back is one that a plain address may have: the pattern's shape, and
// every rule of a host.
bool isPlainHost(string_view host) {
    return !host.empty() &&
           std::all_of(host.begin(), host.end(),
                       [](char c) { return isDomain(static_cast<unsigned char>(c)); }) &&
           patternHostLength(host) == host.size() && isAddressHost(host);
}

}  // namespace

bool isStandIn(string_view name, string_view host) {
    for (string_view reserved : kReservedDomains)
        if (isAtOrBelow(host, reserved)) return true;
    if (hasNameBeforeSuffix(host)) return true;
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
    // Taking a marker out can leave another ("noNOSPAMspam"): the rounds go on until none is
    // left. Each takes one out at least, and the name and host are short.
    while (holdsMarker(readName) || holdsMarker(readHost)) {
        std::string nextName = nameWithoutMarkers(readName);
        std::string nextHost = hostWithoutMarkers(readHost);
        if (nextName == readName && nextHost == readHost) break;
        // What is left passes every rule of a plain address on its own, or the address stays
        // as it stands. An escape left at its front goes, as it would in front of a match.
        const std::size_t from = nameStart(nextName, 0, nextName.size());
        if (from == string_view::npos) break;
        nextName.erase(0, from);
        if (!isPlainName(nextName) || !isPlainHost(nextHost)) break;
        readName = std::move(nextName);
        readHost = std::move(nextHost);
    }
    if (isStandIn(readName, readHost)) return {};
    return readName + '@' + readHost;
}

}  // namespace nuvra
