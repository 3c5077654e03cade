#include "engine/extractors.h"
#include "engine/written_forms.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <glib.h>
#include <gtest/gtest.h>
#include <libpsl.h>
#include <pcre2.h>

#include <memory>
#include <random>
#include <regex>
#include <string>
#include <utility>

namespace nuvra {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << '\'' << c.input << '\'';
}

class ExtractUrlCases : public testing::TestWithParam<Case> {};

TEST_P(ExtractUrlCases, PicksTheAddressOutOfTheLine) {
    EXPECT_EQ(extractUrl(GetParam().input), GetParam().expected) << "line: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExtractUrlCases,
    testing::Values(
        Case{"http://www.example.com/a-b/contatto (YES!)", "http://www.example.com/a-b/contatto"},
        Case{"example.com/pizzeria/contatto (NO)", "example.com/pizzeria/contatto"},
        Case{"HTTP://WWW.EXAMPLE.COM/A", "HTTP://WWW.EXAMPLE.COM/A"},
        Case{"HtTpS://www.example.com/A", "HtTpS://www.example.com/A"},
        Case{"see http://www.example.com/page.", "http://www.example.com/page"},
        Case{"www.example.com/page, more", "www.example.com/page"},
        Case{"x https://a.example.com/c;d: end", "https://a.example.com/c;d"},
        Case{"http://www.example.com:8080/x?a=1&b=2", "http://www.example.com:8080/x?a=1&b=2"},
        Case{"http://x.example.de/a/1#s;originIndex=0;origin=/x/y",
             "http://x.example.de/a/1#s;originIndex=0;origin=/x/y"},
        Case{"http://www.example.com/a_(b)", "http://www.example.com/a_"},
        Case{"http://localhost/x", ""}, Case{"ftp://files.example.org/x", "files.example.org/x"},
        Case{"user@example.com", "example.com"},
        Case{"http://user@www.example.com/", "www.example.com/"},
        Case{"http://www.example.com/a!b", "http://www.example.com/a"},
        Case{"http://www.b\xC3\xBC"
             "cher.example/",
             "http://www.b"},
        // A long s (U+017F) in place of the final s of https.
        Case{"http\xC5\xBF://www.example.com/x", "www.example.com/x"},
        // A Kelvin sign (U+212A) is not the letter k.
        Case{"http://www.example.\xE2\x84\xAAom/", "http://www.example"},
        Case{"Add URLs here manually. Go CTRL+V...", ""},
        Case{"-- The format needs to be = http://www. or www.", ""},
        Case{"-- PRESS button PROCESS URLs to test right now!", ""},
        Case{"--Add one blank line ", ""}, Case{"--End with a second blank line ", ""},
        Case{"--To give the spider time to close the last page", ""},
        Case{"just some plain words", ""}, Case{"", ""},
        // Not valid UTF-8: the engine refuses the subject.
        Case{"\xFF http://www.example.com/", ""}));

class FindAddressCases : public testing::TestWithParam<Case> {};

// Runs the rows of each table instantiated on FindAddressCases, in this file and in the other test
// files, so a change in findAddress is checked against them all here.
TEST_P(FindAddressCases, FindsTheFirstAddress) {
    EXPECT_EQ(findAddress(GetParam().input), GetParam().expected) << "markup: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Unchanged, FindAddressCases,
    testing::Values(Case{"Contact: Info@Example.COM today", "Info@Example.COM"},
                    Case{"mailto:info@example.com", "info@example.com"},
                    Case{"mailto:info@acme.com?subject=Hi", "info@acme.com"},
                    Case{"var c='jane@acme.com'", "jane@acme.com"},
                    Case{"/signup?email=jane@acme.com&x=1", "jane@acme.com"},
                    // Quotes around addresses in scripts are far more common than apostrophes
                    // in them.
                    Case{"o'brien@acme.ie", "brien@acme.ie"},
                    Case{"x@mail.sub.example.org", "x@mail.sub.example.org"},
                    // The last label is taken whole, not cut to four letters.
                    Case{"name@host.example", "name@host.example"},
                    Case{"<a>hi@studio.photography</a>", "hi@studio.photography"},
                    Case{"a@b.c", ""}, Case{"info&#64;example.com", ""},
                    Case{"first@example.com second@example.org", "first@example.com"},
                    Case{"caf\xC3\xA9@example.com", ""}, Case{"me@\xE2\x84\xAA.example.com", ""},
                    Case{"@@ a@@b.com x@y.z ok@site.info", "ok@site.info"}, Case{"", ""},
                    Case{"info@example.com \xC3", ""}));

// Rule by rule: a match that is no address is passed over, and the search goes on after it.
INSTANTIATE_TEST_SUITE_P(
    TopLevelDomainExists, FindAddressCases,
    testing::Values(Case{"<img src=\"logo@2x.png\"> real@example.com", "real@example.com"},
                    Case{"<img srcset=\"tavernlogo@2x.png 2x, tavernlogo@3x.png 3x\">", ""},
                    Case{"<img srcset=\"a@2x.gif 2x\"><p>info@tavern.de</p>", "info@tavern.de"},
                    Case{"<source srcset=\"alon-zakai@2x.avif 2x, alon-zakai@3x.webp 3x\">", ""},
                    Case{"<script src=\"/js/app@1.2.3.min.js\"></script>", ""},
                    Case{"<link href=\"/css/site@4.10.2.bundle.css\">", ""},
                    Case{"\"path\":\"x@filterEmpty.0.headline\"", ""},
                    Case{"info@studio.photography", "info@studio.photography"},
                    Case{"INFO@ACME.COM", "INFO@ACME.COM"},
                    // Endings the list names only under a wildcard rule are top-level domains too.
                    Case{"info@shop.com.bd", "info@shop.com.bd"},
                    Case{"mario@trattoria-mario.test", "mario@trattoria-mario.test"},
                    Case{"me@host.nosuchending", ""},
                    Case{"a@b.png a@b.png ok@acme.de", "ok@acme.de"}));

INSTANTIATE_TEST_SUITE_P(DotAtomAndHostName, FindAddressCases,
                         testing::Values(Case{".info@acme.com", ""}, Case{"info.@acme.com", ""},
                                         Case{"in..fo@acme.com", ""},
                                         Case{"Call us...info@acme.com", ""},
                                         Case{"first.last@acme.com", "first.last@acme.com"},
                                         Case{"info@.acme.com", ""}, Case{"info@acme..com", ""},
                                         Case{"info@-acme.com", ""}, Case{"info@acme-.com", ""},
                                         Case{"info@my-acme.com", "info@my-acme.com"},
                                         Case{".x@acme.com y@acme.com", "y@acme.com"}));

TEST(FindAddress, HostLabelsHoldAtMostSixtyThreeCharacters) {
    const std::string label(63, 'q');
    EXPECT_EQ(findAddress("me@" + label + ".com"), "me@" + label + ".com");
    EXPECT_EQ(findAddress("me@" + label + "q.com"), "");
}

// The pattern ends the last label after 63 letters; such a cut label is no top-level domain,
// and the search starts again right where the cut was made.
TEST(FindAddress, LastLabelCutAtSixtyThreeLettersIsNoAddress) {
    const std::string label(70, 'q');
    EXPECT_EQ(findAddress("me@host." + label), "");
    EXPECT_EQ(findAddress("me@host." + label + "@acme.com"), label.substr(63) + "@acme.com");
}

INSTANTIATE_TEST_SUITE_P(
    EscapeInFrontIsLeftOut, FindAddressCases,
    testing::Values(Case{R"({"mail":"\u003einfo@acme.com"})", "info@acme.com"},
                    Case{R"({"mail":"\u003Cinfo@acme.com\u003E"})", "info@acme.com"},
                    Case{R"("Mail:\ninfo@acme.de")", "info@acme.de"},
                    Case{R"("Mail:\rinfo@acme.de")", "info@acme.de"},
                    Case{R"("Mail:\tinfo@acme.de")", "info@acme.de"},
                    Case{R"('\x3cinfo@acme.de\x3e')", "info@acme.de"},
                    // An escaped backslash escapes nothing after it.
                    Case{R"("C:\\ninfo@acme.de")", "ninfo@acme.de"}, Case{R"("\n@acme.de")", ""},
                    Case{"mailto:%20info@example.com", "info@example.com"},
                    Case{"mailto:%20%20info@example.com", "info@example.com"},
                    Case{"?to=%3Cinfo@acme.de%3E", "info@acme.de"},
                    Case{"mailto:info%2Bshop@acme.de", "info%2Bshop@acme.de"}));

INSTANTIATE_TEST_SUITE_P(
    NotTheUserPartOfAWebAddress, FindAddressCases,
    testing::Values(Case{"https://key@o1.ingest.sentry.io/5", ""},
                    Case{R"("dsn":"https:\/\/key@o1.ingest.sentry.io\/5")", ""},
                    Case{R"("dsn":"https:\u002F\u002F589e@sentry.io\u002F1423575")", ""},
                    Case{R"("dsn":"https:\u002f\u002f589e@sentry.io\u002f1423575")", ""},
                    Case{"dsn=https%3A%2F%2Fkey@sentry.io%2F5", ""},
                    Case{"dsn=https%3a%2f%2fkey@sentry.io%2f5", ""},
                    Case{"<a href=\"http://user@www.acme.com/\">info@acme.de</a>", "info@acme.de"},
                    Case{"<a href=\"/team/info@acme.de\">", "info@acme.de"}));

INSTANTIATE_TEST_SUITE_P(
    NotAPieceOfALongerWord, FindAddressCases,
    testing::Values(Case{"k\xC3\xBC"
                         "che@gasthaus.de oder service@gasthaus.de",
                         "service@gasthaus.de"},
                    Case{"ku\xCC\x88"
                         "che@gasthaus.de oder service@gasthaus.de",
                         "service@gasthaus.de"},
                    Case{"info@mail.gm\xC3\xBCnd.de", ""}, Case{"info@mail.gmu\xCC\x88nd.de", ""},
                    Case{"info@acme.de\xD0\xB6", ""},
                    // A Kelvin sign is a letter, before an address or inside one.
                    Case{"\xE2\x84\xAAinfo@example.com", ""},
                    Case{"in\xE2\x84\xAA"
                         "fo@example.com",
                         ""},
                    // An Arabic-Indic digit.
                    Case{"\xD9\xA3info@acme.de", ""},
                    // Signs and spaces outside ASCII are no part of a word.
                    Case{"\xC2\xABinfo@acme.de\xC2\xBB", "info@acme.de"},
                    Case{"Mail:\xC2\xA0info@acme.de", "info@acme.de"},
                    Case{"\xE2\x80\x94info@acme.de", "info@acme.de"}));

INSTANTIATE_TEST_SUITE_P(
    NotAFormsExampleText, FindAddressCases,
    testing::Values(Case{"<input type=\"email\" placeholder=\"yourname@example.com\">", ""},
                    Case{"<input placeholder='you@example.com'>", ""},
                    Case{"<input PLACEHOLDER = \"you@example.com\">", ""},
                    Case{"<input placeholder=\"e.g. you@example.com or me@example.org\">", ""},
                    Case{"<input placeholder=\"John's: you@example.com\">", ""},
                    Case{"<input placeholder=\"you@example.com\"><p>info@acme.de</p>",
                         "info@acme.de"},
                    Case{"<input placeholder=\"Your e-mail\"> info@acme.de", "info@acme.de"},
                    Case{"<input placeholder=\"\" value=\"you@example.com\">", "you@example.com"},
                    Case{"<div data-placeholder=\"you@example.com\">", "you@example.com"}));

// Addresses written for readers, given only where the markup holds no plain one.
INSTANTIATE_TEST_SUITE_P(
    AtInBrackets, FindAddressCases,
    testing::Values(
        Case{.input = "info (at) example (dot) de", .expected = "info@example.de"},
        Case{.input = "mail(at)gasthaus-krone.de", .expected = "mail@gasthaus-krone.de"},
        Case{.input = "name[at]mail[dot]com", .expected = "name@mail.com"},
        Case{.input = "chair [AT] club.org.uk", .expected = "chair@club.org.uk"},
        Case{.input = "Info {At} Example {Dot} COM.", .expected = "Info@Example.COM"},
        Case{.input = "john &lt;at&gt; example &lt;dot&gt; com", .expected = "john@example.com"},
        Case{.input = "praxis [@] arzt (.) at", .expected = "praxis@arzt.at"},
        Case{.input = "kontakt(@)verein(punkt)de", .expected = "kontakt@verein.de"},
        Case{.input = "info (arroba) empresa (punto) es", .expected = "info@empresa.es"},
        Case{.input = "info&nbsp;(at)&nbsp;hotel&nbsp;(dot)&nbsp;it", .expected = "info@hotel.it"},
        Case{.input = "info\xC2\xA0[at]\xC2\xA0hotel.it", .expected = "info@hotel.it"},
        Case{.input = "Mail: \\u003einfo (at) acme.de", .expected = "info@acme.de"},
        Case{.input = "3 pieces [at] 5.99", .expected = ""},
        Case{.input = "user [at] localhost", .expected = ""},
        Case{.input = "write to info at acme dot com", .expected = ""},
        Case{.input = "x [at] y x [at] y ", .expected = ""},
        Case{.input = "info (at) acme (dot) ", .expected = ""},
        Case{.input = "(at) acme.de", .expected = ""},
        Case{.input = "info (at) logo.png", .expected = ""},
        Case{.input = "Call us...info (at) acme.de", .expected = ""},
        Case{.input = "k\xC3\xBC"
                      "che (at) gasthaus.de",
             .expected = ""},
        Case{.input = "<input placeholder=\"you (at) example (dot) com\">", .expected = ""},
        Case{.input = "a (at) b (at) acme.de", .expected = "b@acme.de"}));

INSTANTIATE_TEST_SUITE_P(CapitalAtAndDot, FindAddressCases,
                         testing::Values(Case{.input = "Jan AT some-club DOT org",
                                              .expected = "Jan@some-club.org"},
                                         Case{.input = "first.last AT dept.uni.ac.uk",
                                              .expected = "first.last@dept.uni.ac.uk"},
                                         Case{.input = "CONTACT US AT ACME.COM", .expected = ""},
                                         Case{.input = "jan AT CLUB DOT ORG", .expected = ""},
                                         Case{.input = "jan at club dot org", .expected = ""},
                                         Case{.input = "janAT club.org", .expected = ""},
                                         Case{.input = "jan ATclub.org", .expected = ""}));

INSTANTIATE_TEST_SUITE_P(
    SignInAnElementOfItsOwn, FindAddressCases,
    testing::Values(Case{.input = "first.last<code>@</code>mail.de",
                         .expected = "first.last@mail.de"},
                    Case{.input = "name <span class=\"at\"> @ </span> host (dot) de",
                         .expected = "name@host.de"},
                    Case{.input = "info<img src=\"/at.png\" alt=\"[At]\">gasthaus.de",
                         .expected = "info@gasthaus.de"},
                    Case{.input = "info <img alt=\"@\" src=\"a.gif\"> gasthaus.de",
                         .expected = "info@gasthaus.de"},
                    Case{.input = "info<img src=\"a.gif\" alt='(at)'>gasthaus.de",
                         .expected = "info@gasthaus.de"},
                    Case{.input = "name @ host.de", .expected = ""},
                    Case{.input = "name<div>@</div>host.de", .expected = ""},
                    Case{.input = "name<span>@ x</span>host.de", .expected = ""},
                    Case{.input = "<p>Follow us</p><span>@</span>acme", .expected = ""},
                    Case{.input = "info<img alt=\"at\">gasthaus.de", .expected = ""},
                    Case{.input = "info<div title=\"[at]\">gasthaus.de", .expected = ""}));

INSTANTIATE_TEST_SUITE_P(
    PercentEncodedMailto, FindAddressCases,
    testing::Values(Case{.input = "<a href=\"mailto:hello%40studio.dk\">",
                         .expected = "hello@studio.dk"},
                    Case{.input = "<a href=\"MAILTO:%20hello%40studio.dk?subject=Hi\">",
                         .expected = "hello@studio.dk"},
                    Case{.input = "/signup?email=jane%40acme.com", .expected = ""},
                    Case{.input = "mailto:hello%40localhost", .expected = ""}));

// The first byte is the key; each one after it, XOR the key, is a byte of the address.
INSTANTIATE_TEST_SUITE_P(
    ContentNetworkHexForm, FindAddressCases,
    testing::Values(
        Case{.input = "<a href=\"/cdn-cgi/l/email-protection\" class=\"__cf_email__\" "
                      "data-cfemail=\"5a33343c351a3d3b292e323b2f2977312835343f743e3f\">"
                      "[email&nbsp;protected]</a>",
             .expected = "info@gasthaus-krone.de"},
        Case{.input = "<a href=\"https://x.dk/cdn-cgi/l/email-protection#c3aba6afafac83b0b7b6a7aa"
                      "aceda7a8\">",
             .expected = "hello@studio.dk"},
        Case{.input = "<input placeholder=\"example@example.com\"><span "
                      "data-cfemail='423a023b6c36273136'></span>",
             .expected = "x@y.test"},
        Case{.input = "<span data-cfemail=\"117f7e737e7568\"></span>", .expected = ""},
        Case{.input = "<span data-cfemail=\"224e4d454d62105a0c524c45\"></span>", .expected = ""},
        Case{.input = "<span data-cfemail=\"423a023b6c3627313\"></span>", .expected = ""},
        Case{.input = "<span xdata-cfemail=\"423a023b6c36273136\"></span>", .expected = ""}));

// A plain address wins over any written form, earlier in the page or not.
INSTANTIATE_TEST_SUITE_P(
    PlainAddressWins, FindAddressCases,
    testing::Values(Case{.input = "info (at) first.de <p>second@acme.de</p>",
                         .expected = "second@acme.de"},
                    Case{.input = "<span data-cfemail=\"423a023b6c36273136\"></span> plain@acme.de",
                         .expected = "plain@acme.de"},
                    Case{.input = "logo@2x.png info (at) acme.de", .expected = "info@acme.de"}));

// A domain name has at most 253 characters: a longer written host is no domain.
TEST(FindAddress, WrittenHostHoldsAtMostADomainName) {
    auto written = [](std::size_t last) {
        const std::string label(63, 'q');
        return std::pair{
            "me (at) " + label + " (dot) " + label + " (dot) " + label + " (dot) " +
                std::string(last, 'q') + " (dot) de",
            "me@" + label + "." + label + "." + label + "." + std::string(last, 'q') + ".de"};
    };
    const auto [longest, address] = written(58);
    ASSERT_EQ(address.size(), 3 + 253u);
    EXPECT_EQ(findAddress(longest), address);
    EXPECT_EQ(findAddress(written(59).first), "");
}

// Pages are looked at in blocks of 64 bytes: a form is found wherever it stands, also with
// its first bytes at the end of one block and the rest in the next.
TEST(FindAddress, WrittenFormsAreFoundAtAnyOffset) {
    const struct {
        const char* form;
        const char* address;
    } forms[] = {
        {.form = "info [at] acme.de", .address = "info@acme.de"},
        {.form = "info (at) acme.de", .address = "info@acme.de"},
        {.form = "info &lt;at&gt; acme.de", .address = "info@acme.de"},
        {.form = "jan AT club DOT org", .address = "jan@club.org"},
        {.form = "info<b>@</b>acme.de", .address = "info@acme.de"},
        {.form = "mailto:info%40acme.de", .address = "info@acme.de"},
        {.form = " data-cfemail=\"423a023b6c36273136\"", .address = "x@y.test"},
        {.form = "/cdn-cgi/l/email-protection#423a023b6c36273136", .address = "x@y.test"},
    };
    for (const auto& f : forms) {
        for (std::size_t offset = 0; offset < 140; ++offset) {
            const std::string page = std::string(offset, ' ') + f.form + std::string(70, ' ');
            ASSERT_EQ(findAddress(page), f.address) << "offset " << offset << ": " << f.form;
        }
    }
}

// The search is rebuilt from anchored attempts and spelled-out letter case. On text where
// case folding has no Unicode cases to add (no Kelvin sign, no long s), it must agree with
// one plain caseless search from offset 0 of the same patterns; for addresses, with a plain
// caseless search that is started again after each match the rules turn down.
class Reference {
  public:
    explicit Reference(const char* pattern) {
        tables_ = pcre2_maketables(nullptr);
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        pcre2_set_character_tables(cc, tables_);
        pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
        int err;
        PCRE2_SIZE off;
        // CASELESS together with UTF folds by Unicode, so here a k also matches the Kelvin sign
        // and an s the long s. The extractors do not fold that way, so the random pieces below
        // hold neither character.
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_CASELESS, &err, &off, cc);
        pcre2_compile_context_free(cc);
    }
    ~Reference() {
        // The code goes first: PCRE2 keeps a pointer to the tables, not a copy, so they must live
        // as long as the pattern does.
        pcre2_code_free(code_);
        pcre2_maketables_free(nullptr, tables_);
    }
    // Empty means no match and nothing else, since span() asks PCRE2 to refuse empty matches.
    std::string match(const std::string& s) const {
        auto [begin, end] = span(s, 0);
        return begin == std::string::npos ? std::string() : s.substr(begin, end - begin);
    }
    // Where the first match at or after `from` begins and ends; npos for none.
    std::pair<std::size_t, std::size_t> span(const std::string& s, std::size_t from) const {
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
        // The whole string goes in with a start offset, not a substring, so the offsets found
        // count from the start of s and serve to look at the text before a match. The start must
        // lie on a character boundary; the end of an earlier match does.
        int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), from,
                             PCRE2_NOTEMPTY, md, nullptr);
        std::pair<std::size_t, std::size_t> out{std::string::npos, std::string::npos};
        // A negative result covers both no match and an error such as invalid UTF-8; both become
        // npos.
        if (rc > 0) {
            PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            out = {ov[0], ov[1]};
        }
        pcre2_match_data_free(md);
        return out;
    }

  private:
    const uint8_t* tables_;
    pcre2_code* code_;
};

// The rules for a match [begin, end) of the address pattern, read plainly and slowly: the
// address it holds, or empty.
std::string addressByTheRules(const std::string& s, std::size_t begin, std::size_t end) {
    using std::regex;
    const auto icase = regex::ECMAScript | regex::icase;
    static const regex encodedSlashes("%2f%2f", icase);
    static const regex oddBackslashes(R"((^|[^\\])(\\\\)*\\$)");
    static const regex scriptEscape(R"(^(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|[nrt]))");
    static const regex urlEscapes("^(%[0-9a-f]{2})*", icase);
    static const regex slashes(R"((//|\\/\\/|\\u002[fF]\\u002[fF])$)");
    static const regex dotAtomAndHost(
        R"([^.@]+(\.[^.@]+)*@([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]+)", icase);
    static const regex placeholder(R"((^|[^a-z0-9_:.-])placeholder\s*=\s*("[^"]*|'[^']*)$)", icase);
    struct ListFree {
        void operator()(psl_ctx_t* l) const { psl_free(l); }
    };
    static const std::unique_ptr<psl_ctx_t, ListFree> list(psl_latest(nullptr));

    const std::string match = s.substr(begin, end - begin);
    const std::size_t at = match.find('@');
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
    std::string ending = address.substr(address.rfind('.') + 1);
    for (char& c : ending) c = g_ascii_tolower(c);
    if (ending != "test" && ending != "example" &&
        !psl_is_public_suffix2(list.get(), ending.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
        return {};
    if (std::regex_search(s.substr(0, begin + cut), placeholder)) return {};
    return address;
}

std::string firstAddressByTheRules(const Reference& pattern, const std::string& s) {
    for (std::size_t from = 0;;) {
        auto [begin, end] = pattern.span(s, from);
        if (begin == std::string::npos) return {};
        if (std::string address = addressByTheRules(s, begin, end); !address.empty())
            return address;
        // Goes on after the refused match, not one character further into it, so its pieces are
        // not tried again: after a match over 0 to 7 the next search starts at 7. Matches are not
        // empty, so the loop comes to an end.
        from = end;
    }
}

TEST(Extractors, AgreeWithAPlainCaselessSearch) {
    // The classes hold the letters of "&amp;" as single characters, which is how ";" comes to be
    // allowed in the tail of a URL.
    const Reference scheme(
        R"((http|https):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?)");
    const Reference bare(
        R"(([\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?))");
    const Reference address(R"(([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,63}))");

    const std::string pieces[] = {
        "a", "Z", "9", "_", "-", ".", ".", ":", "/", "@", "@", "%", "&", ";", "#", "?", "=", ",",
        "+", "~", " ", "(", ")", "!", "http://", "HTTPS://", "hTtP", "www.", ".com", "amp", "\"",
        "@ab", ".cd",
        // What the rules look at: endings, escapes, slashes, form attributes, letters
        // outside ASCII (composed, decomposed) and a space outside ASCII.
        ".png", ".test", ".de", "2x", "\\", "u003e", "x3c", "n", "%20", "%2F", "%2f", "//",
        "placeholder=\"", "placeholder='", "'", "\xC3\xBC", "u\xCC\x88", "\xC2\xA0", "me@",
        "@b.png ", "@acme.de", "@x.test ", " ok@acme.de", "@2x.png", "a@b.com"};
    // A fixed seed, so that a failing string comes up again on the next run.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = length(rng); k > 0; --k) s += pieces[piece(rng)];
        std::string expectedUrl = scheme.match(s);
        // The order matters: a URL with a scheme late in the line beats a bare host that stands
        // before it.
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
            // One index over both arrays: values from std::size(pieces) on pick a written form,
            // the first of them "(at)".
            const std::size_t p = either(rng);
            s += p < std::size(pieces) ? pieces[p] : written[p - std::size(pieces)];
        }
        const std::string plain = firstAddressByTheRules(address, s);
        // The fallback is compared with findWrittenAddress itself, so this loop checks when it is
        // used, not what it finds.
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

    const std::size_t big = 64u << 20;
    std::string local(big - 32, 'a');
    EXPECT_EQ(findAddress(local + "@example.com"), local + "@example.com");

    std::string words;
    while (words.size() < big - 32) words += "lorem ipsum <b>dolor</b> sit. ";
    EXPECT_EQ(findAddress(words + "last@example.org"), "last@example.org");

    std::string labels = "me@";
    while (labels.size() < big - 32) labels += "a.";
    EXPECT_EQ(findAddress(labels + "com"), labels + "com");
}

}  // namespace
}  // namespace nuvra
