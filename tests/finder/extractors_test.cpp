// The extractors whole: URL lines, the plain search for addresses, and their agreement with a
// plain caseless search. The cases of each rule stand beside the piece that holds it.

#include "finder/extractors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <glib.h>
#include <gtest/gtest.h>
#include <libpsl.h>
#include <pcre2.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "common/ascii.h"
#include "finder/domain_check.h"
#include "finder/stand_ins.h"
#include "finder/written_forms.h"
#include "tests/finder/find_address_cases.h"
#include "tests/support/plain_search.h"

namespace nuvra {
namespace {

class ExtractUrlCases : public testing::TestWithParam<Case> {};

TEST_P(ExtractUrlCases, PicksTheAddressOutOfTheLine) {
    EXPECT_EQ(extractUrl(GetParam().input), GetParam().expected) << "line: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExtractUrlCases,
    testing::Values(
        Case{.input = "http://www.example.com/a-b/contatto (YES!)",
             .expected = "http://www.example.com/a-b/contatto"},
        Case{.input = "example.com/pizzeria/contatto (NO)",
             .expected = "example.com/pizzeria/contatto"},
        Case{.input = "HTTP://WWW.EXAMPLE.COM/A", .expected = "HTTP://WWW.EXAMPLE.COM/A"},
        Case{.input = "HtTpS://www.example.com/A", .expected = "HtTpS://www.example.com/A"},
        Case{.input = "see http://www.example.com/page.",
             .expected = "http://www.example.com/page"},
        Case{.input = "www.example.com/page, more", .expected = "www.example.com/page"},
        Case{.input = "x https://a.example.com/c;d: end", .expected = "https://a.example.com/c;d"},
        Case{.input = "http://www.example.com:8080/x?a=1&b=2",
             .expected = "http://www.example.com:8080/x?a=1&b=2"},
        Case{.input = "http://x.example.de/a/1#s;originIndex=0;origin=/x/y",
             .expected = "http://x.example.de/a/1#s;originIndex=0;origin=/x/y"},
        Case{.input = "http://www.example.com/a_(b)", .expected = "http://www.example.com/a_"},
        Case{.input = "http://localhost/x", .expected = ""},
        Case{.input = "ftp://files.example.org/x", .expected = "files.example.org/x"},
        Case{.input = "user@example.com", .expected = "example.com"},
        Case{.input = "http://user@www.example.com/", .expected = "www.example.com/"},
        Case{.input = "http://www.example.com/a!b", .expected = "http://www.example.com/a"},
        Case{.input = "http://www.b\xC3\xBC"
                      "cher.example/",
             .expected = "http://www.b"},
        // A long s (U+017F) in place of the final s of https.
        Case{.input = "http\xC5\xBF://www.example.com/x", .expected = "www.example.com/x"},
        // A Kelvin sign (U+212A) is not the letter k.
        Case{.input = "http://www.example.\xE2\x84\xAAom/", .expected = "http://www.example"},
        Case{.input = "Add URLs here manually. Go CTRL+V...", .expected = ""},
        Case{.input = "-- The format needs to be = http://www. or www.", .expected = ""},
        Case{.input = "-- PRESS button PROCESS URLs to test right now!", .expected = ""},
        Case{.input = "--Add one blank line ", .expected = ""},
        Case{.input = "--End with a second blank line ", .expected = ""},
        Case{.input = "--To give the spider time to close the last page", .expected = ""},
        Case{.input = "just some plain words", .expected = ""}, Case{.input = "", .expected = ""},
        // Not valid UTF-8: the engine refuses the subject.
        Case{.input = "\xFF http://www.example.com/", .expected = ""}));

TEST_P(FindAddressCases, FindsTheFirstAddress) {
    EXPECT_EQ(findAddress(GetParam().input), GetParam().expected) << "markup: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Unchanged, FindAddressCases,
    testing::Values(Case{.input = "Contact: Info@Acme.COM today", .expected = "Info@Acme.COM"},
                    Case{.input = "mailto:info@acme.com", .expected = "info@acme.com"},
                    Case{.input = "mailto:info@acme.com?subject=Hi", .expected = "info@acme.com"},
                    Case{.input = "var c='jane@acme.com'", .expected = "jane@acme.com"},
                    Case{.input = "/signup?email=jane@acme.com&x=1", .expected = "jane@acme.com"},
                    Case{.input = "x@mail.sub.acme.org", .expected = "x@mail.sub.acme.org"},
                    // The last label is taken whole, not cut to four letters.
                    Case{.input = "name@host.example", .expected = "name@host.example"},
                    Case{.input = "<a>hi@studio.photography</a>",
                         .expected = "hi@studio.photography"},
                    Case{.input = "a@b.c", .expected = ""},
                    Case{.input = "info&#64;example.com", .expected = ""},
                    Case{.input = "first@acme.com second@acme.org", .expected = "first@acme.com"},
                    Case{.input = "caf\xC3\xA9@acme.com", .expected = ""},
                    Case{.input = "me@\xE2\x84\xAA.acme.com", .expected = ""},
                    Case{.input = "@@ a@@b.com x@y.z ok@site.info", .expected = "ok@site.info"},
                    Case{.input = "", .expected = ""},
                    Case{.input = "info@acme.com \xC3", .expected = ""}));

// The search is rebuilt from anchored attempts and spelled-out letter case. On text where
// case folding has no Unicode cases to add (no Kelvin sign, no long s), it must agree with
// one plain caseless search from offset 0 of the same patterns; for addresses, with a plain
// caseless search that is started again after each match the rules turn down.
using Reference = test::PlainSearch;
constexpr Reference::Options kCaseless{.caseless = true};

// The rules for a match [begin, end) of the address pattern, read plainly and slowly: the
// address it holds, or empty.
std::string addressByTheRules(const std::string& s, std::size_t from, std::size_t begin,
                              std::size_t end) {
    using std::regex;
    const auto icase = regex::ECMAScript | regex::icase;
    static const regex encodedSlashes("%2f%2f", icase);
    static const regex oddBackslashes(R"((^|[^\\])(\\\\)*\\$)");
    static const regex scriptEscape(R"(^(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|[nrt]))");
    static const regex urlEscapes("^(%[0-9a-f]{2})*", icase);
    static const regex slashes(R"((//|\\/\\/|\\u002[fF]\\u002[fF])$)");
    static const regex dotAtomAndHost(
        R"([^.@]+(\.[^.@]+)*@([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]+)", icase);
    static const regex login(R"((//|\\/\\/|\\u002[fF]\\u002[fF])[a-zA-Z0-9._%+~!$&*=:-]{0,128}:$)");
    static const regex placeholder(R"((^|[^a-z0-9_:.-])placeholder\s*=\s*("[^"]*|'[^']*)$)", icase);
    struct ListFree {
        void operator()(psl_ctx_t* l) const { psl_free(l); }
    };
    static const std::unique_ptr<psl_ctx_t, ListFree> list(psl_latest(nullptr));
    static const std::set<std::string> listEndings = [] {
        std::set<std::string> out;
        std::ifstream file(suffixListFile());
        for (std::string line; std::getline(file, line);) {
            if (line.empty() || line.starts_with("//")) continue;
            const std::string rule = line.substr(0, line.find_first_of(" \t\r"));
            out.insert(asciiLower(rule.substr(rule.rfind('.') + 1)));
        }
        return out;
    }();

    // An apostrophe between letters is part of the name, which the pattern does not know.
    auto letter = [&](std::size_t i) { return isAsciiLetter(static_cast<unsigned char>(s[i])); };
    while (begin >= from + 2 && s[begin - 1] == '\'' && letter(begin - 2) && letter(begin)) {
        begin -= 1;
        while (begin > from &&
               std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                           "0123456789._%+-",
                           s[begin - 1]) &&
               s[begin - 1] != '\0')
            --begin;
    }
    const std::string match = s.substr(begin, end - begin);
    const std::size_t at = match.find('@');
    if (begin > 0 && s[begin - 1] == '@') return {};
    if (std::regex_search(s.substr(0, begin), login)) return {};
    if (std::regex_search(match.substr(0, at), encodedSlashes)) return {};
    std::smatch m;
    std::size_t cut = 0;
    if (std::regex_search(s.substr(0, begin), oddBackslashes) &&
        std::regex_search(match, m, scriptEscape))
        cut = m.length(0);
    const std::string rest = match.substr(cut);
    std::regex_search(rest, m, urlEscapes);
    cut += m.length(0);
    const std::string address = match.substr(cut);
    if (begin + cut > 0 && s[begin + cut - 1] == '\\') return {};
    // After a slash only in the path of a web address with its scheme: the nearest "://"
    // within 128 characters, with nothing between that no web address holds.
    static const regex nearestScheme(R"(://[^@"'<>()\x01-\x20]*$)");
    auto inWebPath = [&](std::size_t slash) {
        const std::size_t lo = slash > 128 ? slash - 128 : 0;
        const std::string before = s.substr(0, slash);
        if (!std::regex_search(before, nearestScheme)) return false;
        // The nearest one, whose "//" lies within reach.
        std::size_t at = before.rfind("://");
        if (at == std::string::npos || at + 1 < lo) return false;
        return std::regex_search(before.substr(0, at + 3), regex("https?://$", icase));
    };
    for (const std::size_t i : {begin, begin + cut})
        if (i > 0 && s[i - 1] == '/' && !inWebPath(i - 1)) return {};
    if (address.find('@') > 64 || address.size() - address.find('@') - 1 > 253) return {};
    if (std::regex_search(s.substr(0, begin), slashes) ||
        std::regex_search(s.substr(0, begin + cut), slashes))
        return {};
    auto foreign = [](gunichar c) {
        return c >= 0x80 && (g_unichar_isalnum(c) || g_unichar_ismark(c));
    };
    const char* before =
        begin + cut == 0 ? nullptr : g_utf8_find_prev_char(s.data(), s.data() + begin + cut);
    if (before && foreign(g_utf8_get_char(before))) return {};
    if (end < s.size() && foreign(g_utf8_get_char(s.data() + end))) return {};
    if (!std::regex_match(address, dotAtomAndHost)) return {};
    const std::string ending = asciiLower(address.substr(address.rfind('.') + 1));
    if (ending != "test" && ending != "example" && !listEndings.contains(ending) &&
        !psl_is_public_suffix2(list.get(), ending.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
        return {};
    const std::string host = asciiLower(address.substr(address.find('@') + 1));
    if (psl_is_public_suffix2(list.get(), host.c_str(), PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE))
        return {};
    if (std::regex_search(s.substr(0, begin + cut), placeholder)) return {};
    // Stand-ins and marked names have tables of their own.
    const std::size_t sign = address.find('@');
    return addressToWriteTo(address.substr(0, sign), address.substr(sign + 1));
}

std::string firstAddressByTheRules(const Reference& pattern, const std::string& s) {
    for (std::size_t from = 0;;) {
        auto [begin, end] = pattern.span(s, from);
        if (begin == std::string::npos) return {};
        if (std::string address = addressByTheRules(s, from, begin, end); !address.empty())
            return address;
        from = end;
    }
}

TEST(Extractors, AgreeWithAPlainCaselessSearch) {
    const Reference scheme(
        R"((http|https):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?)",
        kCaseless);
    const Reference bare(
        R"(([\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?))", kCaseless);
    const Reference address(R"(([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,63}))", kCaseless);

    const std::string pieces[] = {
        "a", "Z", "9", "_", "-", ".", ".", ":", "/", "@", "@", "%", "&", ";", "#", "?", "=", ",",
        "+", "~", " ", "(", ")", "!", "http://", "HTTPS://", "hTtP", "www.", ".com", "amp", "\"",
        "@ab", ".cd",
        // What the rules look at: endings, escapes, slashes, form attributes, letters
        // outside ASCII (composed, decomposed) and a space outside ASCII.
        ".png", ".test", ".de", "2x", "\\", "u003e", "x3c", "n", "%20", "%2F", "%2f", "//",
        "placeholder=\"", "placeholder='", "'", "\xC3\xBC", "u\xCC\x88", "\xC2\xA0", "me@",
        "@b.png ", "@acme.de", "@x.test ", " ok@acme.de", "@2x.png", "a@b.com"};
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = length(rng); k > 0; --k) s += pieces[piece(rng)];
        std::string expectedUrl = scheme.match(s);
        if (expectedUrl.empty()) expectedUrl = bare.match(s);
        ASSERT_EQ(extractUrl(s), expectedUrl) << "line: '" << s << "'";
        ASSERT_EQ(findAddress(s), firstAddressByTheRules(address, s)) << "markup: '" << s << "'";
    }

    // With written forms among the pieces: the plain address stands wherever there is one.
    const std::string written[] = {"(at)",           "[AT]", " AT ",    "(dot)",    " DOT ",
                                   "&lt;at&gt;",     "%40",  "mailto:", "<b>@</b>", "&nbsp;",
                                   "<img alt=\"@\">"};
    std::uniform_int_distribution<std::size_t> either(0,
                                                      std::size(pieces) + std::size(written) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = length(rng); k > 0; --k) {
            const std::size_t p = either(rng);
            s += p < std::size(pieces) ? pieces[p] : written[p - std::size(pieces)];
        }
        const std::string plain = firstAddressByTheRules(address, s);
        ASSERT_EQ(findAddress(s), plain.empty() ? findWrittenAddress(s) : plain)
            << "markup: '" << s << "'";
    }
}

// Size alone must never turn a real match into no match.
TEST(Extractors, LargeInputsStillMatch) {
    std::string host = "http://a";
    while (host.size() < 4094) host += ".a";
    ASSERT_LE(host.size(), 4096u);
    EXPECT_EQ(extractUrl(host), host);
    EXPECT_EQ(extractUrl(host.substr(7) + " x"), host.substr(7));
    std::string tail = "http://www.example.com/" + std::string(4000, '/') + "x";
    EXPECT_EQ(extractUrl(tail + ". (YES)"), tail);

    // A name or a host longer than a mailbox's is no address, and the search goes on after
    // it, however long it is.
    const std::size_t big = 64u << 20;
    const std::string local(big - 64, 'a');
    EXPECT_EQ(findAddress(local + "@acme.com last@acme.org"), "last@acme.org");

    std::string words;
    while (words.size() < big - 32) words += "lorem ipsum <b>dolor</b> sit. ";
    EXPECT_EQ(findAddress(words + "last@acme.org"), "last@acme.org");

    std::string labels = "me@";
    while (labels.size() < big - 32) labels += "a.";
    EXPECT_EQ(findAddress(labels + "com last@acme.org"), "last@acme.org");
}

}  // namespace
}  // namespace nuvra
