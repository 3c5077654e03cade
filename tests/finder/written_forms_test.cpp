/*
 * Pairs short pieces of markup with the one address that must be read from them, an empty expected
 * text standing for markup that must give none. The tables are handed to the parameterized
 * FindAddressCases, grouped by the way the sign, the dots or the parts around them are written.
 * Accepted spellings often sit beside near misses that differ in one detail, so the two together
 * mark where a rule ends; a change that widens one form is likely to show up in an empty case. The
 * last two tests build their markup at run time and call findAddress directly, for the length
 * limit of a host and for forms that cross block edges.
 */
#include <cstddef>
#include <string>
#include <utility>

#include "finder/extractors.h"
#include "tests/finder/find_address_cases.h"

namespace nuvra {
namespace {

// Addresses written for readers, given only where the markup holds no plain one.
INSTANTIATE_TEST_SUITE_P(
    AtInBrackets, FindAddressCases,
    testing::Values(
        Case{.input = "info (at) acme (dot) de", .expected = "info@acme.de"},
        // "example" under another ending is a stand-in now: this was once
        // "info@example.de".
        Case{.input = "info (at) example (dot) de", .expected = ""},
        Case{.input = "mail(at)gasthaus-krone.de", .expected = "mail@gasthaus-krone.de"},
        Case{.input = "name[at]mail[dot]com", .expected = "name@mail.com"},
        Case{.input = "chair [AT] club.org.uk", .expected = "chair@club.org.uk"},
        Case{.input = "Info {At} Acme {Dot} COM.", .expected = "Info@Acme.COM"},
        Case{.input = "john &lt;at&gt; acme &lt;dot&gt; com", .expected = "john@acme.com"},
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

// Bare words stand for the sign and the dot only in capitals and parted from their neighbours by
// blanks: "janAT club.org" and "jan ATclub.org" each lack one blank and give nothing. Both refused
// lines in capitals, "CONTACT US AT ACME.COM" and "jan AT CLUB DOT ORG", have a host in capitals,
// where AT no longer stands out from ordinary shouted text; the second shows that a name in small
// letters does not rescue it. Brackets carry no such condition: "Info {At} Acme {Dot} COM." is
// accepted further up. The host may use written dots or plain ones, as in "dept.uni.ac.uk".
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

// An "@" with blanks around it is too weak alone, so "name @ host.de" gives nothing, but the same
// sign as the whole text of an inline element counts, blanks included. A div breaks the line and
// is refused, and so is an element with more text than the sign. For an image the alt text must be
// "@" or a bracketed word: a bare "at" is refused, and a bracketed title on a div does not count.
// The "[At]" case also has a file named at.png, which is a sign by itself, so the two cases with
// a.gif are the ones that prove the alt text is read.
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
    PlainSignWrittenDots, FindAddressCases,
    testing::Values(
        Case{.input = "info@firma (punkt) de", .expected = "info@firma.de"},
        Case{.input = "name@host [dot] com", .expected = "name@host.com"},
        Case{.input = "name@host DOT com", .expected = "name@host.com"},
        Case{.input = "j.smith@cs (dot) uni (dot) ac (dot) uk", .expected = "j.smith@cs.uni.ac.uk"},
        Case{.input = "info@acme<img src=\"dot.png\">de", .expected = "info@acme.de"},
        Case{.input = "info@acme &lt;dot&gt; co {dot} uk", .expected = "info@acme.co.uk"},
        Case{.input = "name@host dot com", .expected = ""},
        Case{.input = "name@host", .expected = ""},
        Case{.input = "logo@2x (dot) png", .expected = ""},
        Case{.input = "a@b@host (dot) de", .expected = ""},
        Case{.input = "test@test (dot) com", .expected = ""},
        Case{.input = "@media (dot) css", .expected = ""}));

// Images found on university and lab pages, known by the name of their file.
INSTANTIATE_TEST_SUITE_P(
    SignAsAnImageByItsFileName, FindAddressCases,
    testing::Values(
        Case{.input = "tanaka<img src=\"img/at.gif\" alt=\"\">lab.u-tokyo.ac.jp",
             .expected = "tanaka@lab.u-tokyo.ac.jp"},
        Case{.input = "kim <img src=\"/images/atmark.png\"> snu.ac.kr",
             .expected = "kim@snu.ac.kr"},
        Case{.input = "rossi<img src='../img/arroba.gif' alt='email'>unimi.it",
             .expected = "rossi@unimi.it"},
        Case{.input = "info<IMG SRC=At-Mark.PNG>acme.co.uk", .expected = "info@acme.co.uk"},
        Case{.input = "anna<img src=\"@.png\">acme.de", .expected = "anna@acme.de"},
        Case{.input = "ana<img width=\"12\" src=\"at.gif?v=2\" />ufrj.br",
             .expected = "ana@ufrj.br"},
        Case{.input = "suzuki<img src=\"at.gif\">cs<img src=\"dot.png\">titech<img "
                      "src=\"dot.png\" alt=\".\">ac<img src=\"period.gif\">jp",
             .expected = "suzuki@cs.titech.ac.jp"},
        Case{.input = "tanaka<img src=\"at.gif\">lab.ac.jp <p>x@acme.de</p>",
             .expected = "x@acme.de"},
        // As a digital library's pages write every address, and a PHP helper's, with an
        // alt text that is no sign and attributes without quotes.
        Case{.input = "jo<img src=\"https://repo.test/img/at.gif\" alt=\" [at] \" "
                      "style=\"vertical-align:baseline\" />cern<img src=\"https://repo.test/img/"
                      "dot.gif\" alt=\" [dot] \" style=\"vertical-align:bottom\" />ch",
             .expected = "jo@cern.ch"},
        Case{.input = "<span class='email'>lee<img src=\"./theme/blue/img/at.gif\" width=9 "
                      "height=13 border=0 alt='at'>kaist.ac.kr</span>",
             .expected = "lee@kaist.ac.kr"},
        Case{.input = "info<img src=\"cat.gif\">acme.de", .expected = ""},
        Case{.input = "info<img src=\"at/logo.gif\">acme.de", .expected = ""},
        Case{.input = "info<img src=\"atom.gif\">acme.de", .expected = ""},
        Case{.input = "info<img data-src=\"at.gif\">acme.de", .expected = ""},
        Case{.input = "<img src=\"at.gif\"> acme.de", .expected = ""},
        Case{.input = "info<img src=\"at.gif\">acme", .expected = ""},
        Case{.input = "info<img src=\"at.gif\"><p>acme.de", .expected = ""},
        Case{.input = "info (at) acme<img src=\"logo.png\">de", .expected = ""}));

INSTANTIATE_TEST_SUITE_P(
    HiddenElementLeftOut, FindAddressCases,
    testing::Values(
        Case{.input = "anna<img alt=\"@\" src=\"a.gif\">studio<span "
                      "style=\"display:none\">null</span>.cat",
             .expected = "anna@studio.cat"},
        Case{.input = "anna (at) studio<b style=\"Visibility: Hidden\">x</b>.cat",
             .expected = "anna@studio.cat"},
        Case{.input = "anna@studio<span style='display: none'>.invalid</span>.cat",
             .expected = "anna@studio.cat"},
        // Before the sign as after it.
        Case{.input = "anna<span style=\"display:none\">null</span><img alt=\"@\">studio.cat",
             .expected = "anna@studio.cat"},
        Case{.input = "an<span style=\"visibility:hidden\">xx</span>na (at) studio.cat",
             .expected = "anna@studio.cat"},
        Case{.input = "anna<span style=\"display:none\">null</span>@studio.cat",
             .expected = "anna@studio.cat"},
        Case{.input = "first.<i style=\"display:none\">x</i>la<b style='display:none'>y</b><s "
                      "style=\"display:none\"></s>st (at) uni<i style=\"display:none\">z</i>.it",
             .expected = "first.last@uni.it"},
        Case{.input = "an<span>xx</span>na (at) studio.cat", .expected = "na@studio.cat"},
        Case{.input = "an<span style=\"color:red\">xx</span>na (at) studio.cat",
             .expected = "na@studio.cat"},
        Case{.input = "an<span style=\"display:none\">x<b>y</b></span>na (at) studio.cat",
             .expected = "na@studio.cat"},
        Case{.input = "<span style=\"display:none\">an</span>na (at) studio.cat",
             .expected = "na@studio.cat"},
        Case{.input = "an.<span style=\"display:none\">x</span>.na (at) studio.cat",
             .expected = ""},
        Case{.input = "x@an<span style=\"display:none\">x</span>na (at) studio.cat",
             .expected = ""},
        Case{.input = "anna<span>null</span>@studio.cat", .expected = ""},
        Case{.input = "logo<span style=\"display:none\">x</span>@2x.png", .expected = ""},
        Case{.input = "anna (at) studio<span>null</span>.cat", .expected = ""},
        Case{.input = "anna (at) studio<span style=\"color:red\">x</span>.cat", .expected = ""},
        Case{.input = "anna (at) studio<span style=\"display:none\">a<b>c</b></span>.cat",
             .expected = ""}));

// What a reader does not see inside an address is left out of it, before the "@" as after
// it, also in an address that is otherwise plain.
INSTANTIATE_TEST_SUITE_P(
    UnseenLeftOut, FindAddressCases,
    testing::Values(
        Case{.input = "in&shy;fo@acme.de", .expected = "info@acme.de"},
        Case{.input = "in\xC2\xAD" "fo@acme.de", .expected = "info@acme.de"},
        Case{.input = "info&#8203;@acme.de", .expected = "info@acme.de"},
        Case{.input = "info\xE2\x80\x8B@acme.de", .expected = "info@acme.de"},
        Case{.input = "info@acme&#x200B;.de", .expected = "info@acme.de"},
        Case{.input = "info@acme.co<wbr>.uk", .expected = "info@acme.co.uk"},
        Case{.input = "info<wbr>@acme<wbr/>.de", .expected = "info@acme.de"},
        Case{.input = "ma&zwnj;il@ac&zwj;me.de", .expected = "mail@acme.de"},
        Case{.input = "mail\xE2\x81\xA0@acme.de", .expected = "mail@acme.de"},
        Case{.input = "info<!-- x -->@acme.de", .expected = "info@acme.de"},
        Case{.input = "info@acme<!-- -->.de", .expected = "info@acme.de"},
        Case{.input = "an<span style=\"display:none\">xx</span>na@studio.cat",
             .expected = "anna@studio.cat"},
        Case{.input = "an<span hidden>xx</span>na@studio.cat", .expected = "anna@studio.cat"},
        Case{.input = "anna (at) studio<b hidden=\"\">x</b>.cat", .expected = "anna@studio.cat"},
        // Blanks around a hidden element, where the form allows blanks.
        Case{.input = "anna <span hidden>null</span> (at) studio.cat", .expected = "anna@studio.cat"},
        Case{.input = "anna (at) <span style=\"display:none\">x</span> studio (dot) cat",
             .expected = "anna@studio.cat"},
        Case{.input = "anna <span hidden>null</span>@studio.cat", .expected = ""},
        // A plain address further on still wins over one read in pieces.
        Case{.input = "in&shy;fo@acme.de <p>post@acme.de</p>", .expected = "post@acme.de"},
        // A zero-width space also parts words: between two of them it is no part of a name.
        Case{.input = "Mail&#8203;info@acme.de", .expected = "info@acme.de"},
        Case{.input = "info@acme.de&#8203;Tel", .expected = "info@acme.de"},
        // Near them: what a reader sees, and what hides nothing.
        Case{.input = "an<span>xx</span>na@studio.cat", .expected = "na@studio.cat"},
        Case{.input = "an<span aria-hidden=\"true\">xx</span>na@studio.cat",
             .expected = "na@studio.cat"},
        Case{.input = "info<!-- x @acme.de", .expected = ""},
        Case{.input = "logo&shy;@2x.png", .expected = ""}));

// The name, the sign and the host each in an inline element of its own, or a comment
// between them.
INSTANTIATE_TEST_SUITE_P(
    TagsAroundThePieces, FindAddressCases,
    testing::Values(
        Case{.input = "<b>anna.meier</b>@<b>kanzlei-meier.ch</b>",
             .expected = "anna.meier@kanzlei-meier.ch"},
        Case{.input = "<span>info</span>@acme.de", .expected = "info@acme.de"},
        Case{.input = "info@<span class=\"host\">acme.de</span>", .expected = "info@acme.de"},
        Case{.input = "<i>info</i><b>@</b><i>acme.de</i>", .expected = "info@acme.de"},
        Case{.input = "<div>info</div>@<div>acme.de</div>", .expected = ""},
        Case{.input = "anna<span>null</span>@studio.cat", .expected = ""},
        Case{.input = "<b>Follow</b>@<b>acme</b>", .expected = ""},
        Case{.input = "<b>info</b> @ <b>acme.de</b>", .expected = ""}));

// One blank inside the bracket is allowed on either side or on both, for the sign as for the dot,
// so "(at )" and "(. )" pass like "[ at ]". Three blanks on each side are refused; the cases leave
// open where between one and three the limit lies. The word must also be alone in its brackets: "(
// at home )" starts like a sign and is followed by a good host, yet must not turn "meet" into a
// name.
INSTANTIATE_TEST_SUITE_P(
    BlanksInsideBrackets, FindAddressCases,
    testing::Values(Case{.input = "info [ at ] acme [ dot ] de", .expected = "info@acme.de"},
                    Case{.input = "info ( at ) acme.de", .expected = "info@acme.de"},
                    Case{.input = "info (at ) acme (. ) de", .expected = "info@acme.de"},
                    Case{.input = "info (   at   ) acme.de", .expected = ""},
                    Case{.input = "we meet ( at home ) acme.de", .expected = ""}));

// Images found on university and club pages of other languages.
INSTANTIATE_TEST_SUITE_P(
    SignAsAnImageInOtherLanguages, FindAddressCases,
    testing::Values(
        Case{.input = "info<img src=\"/img/klammeraffe.gif\">verein.de", .expected = "info@verein.de"},
        Case{.input = "rossi<img src=\"chiocciola.png\">unimi.it", .expected = "rossi@unimi.it"},
        Case{.input = "jean<img src=\"arobase.gif\">univ.fr", .expected = "jean@univ.fr"},
        Case{.input = "info<img src=\"kukac.gif\">ceg.hu", .expected = "info@ceg.hu"},
        Case{.input = "info<img src=\"affe.gif\">verein.de", .expected = ""}));

INSTANTIATE_TEST_SUITE_P(
    PercentEncodedMailto, FindAddressCases,
    testing::Values(Case{.input = "<a href=\"mailto:hello%40studio.dk\">",
                         .expected = "hello@studio.dk"},
                    Case{.input = "<a href=\"mailto:%69%6e%66%6f@acme.de\">",
                         .expected = "info@acme.de"},
                    Case{.input = "<a href=\"mailto:%69%6E%66%6F%40acme.de\">",
                         .expected = "info@acme.de"},
                    Case{.input = "<a href=\"mailto:%25%6e@acme.de\">", .expected = ""},
                    Case{.input = "<a href=\"mailto:%2F%2F@acme.de\">", .expected = ""},
                    Case{.input = "?to=%69%6e%66%6f@acme.de", .expected = ""},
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
    // Makes a host of three labels of 63 characters, one of the given length and "de". With its
    // four dots that is 3 * 63 + last + 2 + 4, or 195 + last: 58 gives 253 and 59 gives 254. Both
    // lengths stay below the 63 characters a single label may have, so only the limit on the whole
    // name can tell the two apart.
    auto written = [](std::size_t last) {
        const std::string label(63, 'q');
        // The written form comes first, the address expected from it second. Written out with "
        // (dot) ", the longest host takes 277 characters, so the test also shows that the limit
        // applies to the joined host and not to the text it is read from.
        return std::pair{
            "me (at) " + label + " (dot) " + label + " (dot) " + label + " (dot) " +
                std::string(last, 'q') + " (dot) de",
            "me@" + label + "." + label + "." + label + "." + std::string(last, 'q') + ".de"};
    };
    const auto [longest, address] = written(58);
    // The 3 is for "me@". This checks the sum behind written() first, so that a changed label
    // length cannot leave the two checks below passing on hosts that are nowhere near the limit.
    ASSERT_EQ(address.size(), 3 + 253u);
    EXPECT_EQ(findAddress(longest), address);
    // One character more must refuse the whole candidate. A host cut back to 253 characters, or to
    // fewer labels, would be an address that the page never gave.
    EXPECT_EQ(findAddress(written(59).first), "");
}

// Pages are looked at in blocks of 64 bytes: a form is found wherever it stands, also with
// its first bytes at the end of one block and the rest in the next.
TEST(FindAddress, WrittenFormsAreFoundAtAnyOffset) {
    // One or more samples of each kind of search. The form with data-cfemail carries its own
    // leading blank: at offset 0 nothing else would stand before the attribute, and a name that
    // merely ends in it, such as xdata-cfemail, is refused above.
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
        {.form = "info@acme (dot) de", .address = "info@acme.de"},
        {.form = "info<img src=\"at.gif\">acme.de", .address = "info@acme.de"},
        {.form = "info@acme<i style=\"display:none\">x</i>.de", .address = "info@acme.de"},
        {.form = "in<i style=\"display:none\">x</i>fo (at) acme.de", .address = "info@acme.de"},
    };
    for (const auto& f : forms) {
        // 140 offsets cover two full blocks and a little more, so each form starts at every
        // position of a block and crosses the edges at 64 and at 128. At offset 58, for example,
        // "info [at] acme.de" has its "[" at byte 63, the last of the first block, and "at]" at
        // the start of the second.
        for (std::size_t offset = 0; offset < 140; ++offset) {
            // The 70 blanks behind the form are more than one block, so the block in which a form
            // ends is always a full one. The offsets then test the edges between blocks and not
            // the handling of a short last block.
            const std::string page = std::string(offset, ' ') + f.form + std::string(70, ' ');
            // ASSERT leaves the test at the first miss; with EXPECT, one broken form could report
            // up to 140 offsets.
            ASSERT_EQ(findAddress(page), f.address) << "offset " << offset << ": " << f.form;
        }
    }
}

}  // namespace
}  // namespace nuvra
