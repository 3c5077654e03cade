#include "engine/extractors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <memory>
#include <random>
#include <string>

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

TEST_P(FindAddressCases, FindsTheFirstAddress) {
    EXPECT_EQ(findAddress(GetParam().input), GetParam().expected) << "markup: " << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Markup, FindAddressCases,
    testing::Values(Case{"Contact: Info@Example.COM today", "Info@Example.COM"},
                    Case{"mailto:info@example.com", "info@example.com"},
                    Case{"x@mail.sub.example.org", "x@mail.sub.example.org"},
                    // The last label is taken whole, not cut to four letters.
                    Case{"name@host.example", "name@host.example"},
                    Case{"<a>hi@studio.photography</a>", "hi@studio.photography"},
                    Case{"a@b.c", ""}, Case{"info&#64;example.com", ""},
                    Case{"<img src=\"logo@2x.png\"> real@example.com", "logo@2x.png"},
                    Case{"first@example.com second@example.org", "first@example.com"},
                    Case{"mailto:%20info@example.com", "%20info@example.com"},
                    Case{"\xE2\x84\xAAinfo@example.com", "info@example.com"},
                    Case{"caf\xC3\xA9@example.com", ""}, Case{"me@\xE2\x84\xAA.example.com", ""},
                    Case{"@@ a@@b.com x@y.z ok@site.info", "ok@site.info"}, Case{"", ""},
                    Case{"info@example.com \xC3", ""}));

TEST(FindAddress, LastLabelStopsAtSixtyThreeLetters) {
    std::string label(70, 'q');
    EXPECT_EQ(findAddress("me@host." + label), "me@host." + label.substr(0, 63));
}

// The search is rebuilt from anchored attempts and spelled-out letter case. On ASCII text,
// where case folding has no Unicode cases to add, it must agree with one plain caseless
// search from offset 0 of the same patterns.
class Reference {
  public:
    explicit Reference(const char* pattern) {
        tables_ = pcre2_maketables(nullptr);
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        pcre2_set_character_tables(cc, tables_);
        pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
        int err;
        PCRE2_SIZE off;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_CASELESS, &err, &off, cc);
        pcre2_compile_context_free(cc);
    }
    ~Reference() {
        pcre2_code_free(code_);
        pcre2_maketables_free(nullptr, tables_);
    }
    std::string match(const std::string& s) const {
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
        int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0,
                             PCRE2_NOTEMPTY, md, nullptr);
        std::string out;
        if (rc > 0) {
            PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            out = s.substr(ov[0], ov[1] - ov[0]);
        }
        pcre2_match_data_free(md);
        return out;
    }

  private:
    const uint8_t* tables_;
    pcre2_code* code_;
};

TEST(Extractors, AgreeWithAPlainCaselessSearchOnAsciiText) {
    const Reference scheme(
        R"((http|https):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?)");
    const Reference bare(
        R"(([\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?))");
    const Reference address(R"(([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,63}))");

    const std::string pieces[] = {
        "a", "Z", "9",       "_",        "-",    ".",    ".",    ":",   "/",  "@",   "@",
        "%", "&", ";",       "#",        "?",    "=",    ",",    "+",   "~",  " ",   "(",
        ")", "!", "http://", "HTTPS://", "hTtP", "www.", ".com", "amp", "\"", "@ab", ".cd"};
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string s;
        for (int k = length(rng); k > 0; --k) s += pieces[piece(rng)];
        std::string expectedUrl = scheme.match(s);
        if (expectedUrl.empty()) expectedUrl = bare.match(s);
        ASSERT_EQ(extractUrl(s), expectedUrl) << "line: '" << s << "'";
        ASSERT_EQ(findAddress(s), address.match(s)) << "markup: '" << s << "'";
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
