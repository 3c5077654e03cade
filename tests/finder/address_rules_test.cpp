// Where the name before the "@" begins, and what may stand next to an address.

#include <string>

#include "finder/extractors.h"
#include "tests/finder/find_address_cases.h"

namespace nuvra {
namespace {

INSTANTIATE_TEST_SUITE_P(
    DotAtom, FindAddressCases,
    testing::Values(Case{.input = ".info@acme.com", .expected = ""},
                    Case{.input = "info.@acme.com", .expected = ""},
                    Case{.input = "in..fo@acme.com", .expected = ""},
                    Case{.input = "Call us...info@acme.com", .expected = ""},
                    Case{.input = "first.last@acme.com", .expected = "first.last@acme.com"},
                    Case{.input = ".x@acme.com y@acme.com", .expected = "y@acme.com"}));

INSTANTIATE_TEST_SUITE_P(
    EscapeInFrontIsLeftOut, FindAddressCases,
    testing::Values(
        Case{.input = R"({"mail":"\u003einfo@acme.com"})", .expected = "info@acme.com"},
        Case{.input = R"({"mail":"\u003Cinfo@acme.com\u003E"})", .expected = "info@acme.com"},
        Case{.input = R"("Mail:\ninfo@acme.de")", .expected = "info@acme.de"},
        Case{.input = R"("Mail:\rinfo@acme.de")", .expected = "info@acme.de"},
        Case{.input = R"("Mail:\tinfo@acme.de")", .expected = "info@acme.de"},
        Case{.input = R"('\x3cinfo@acme.de\x3e')", .expected = "info@acme.de"},
        // An escaped backslash escapes nothing after it, and a name right after it is glued
        // to something else.
        Case{.input = R"("C:\\ninfo@acme.de")", .expected = ""},
        Case{.input = R"("\n@acme.de")", .expected = ""},
        Case{.input = "mailto:%20info@acme.com", .expected = "info@acme.com"},
        Case{.input = "mailto:%20%20info@acme.com", .expected = "info@acme.com"},
        Case{.input = "?to=%3Cinfo@acme.de%3E", .expected = "info@acme.de"},
        Case{.input = "mailto:info%2Bshop@acme.de", .expected = "info%2Bshop@acme.de"}));

INSTANTIATE_TEST_SUITE_P(
    NotTheUserPartOfAWebAddress, FindAddressCases,
    testing::Values(
        Case{.input = "https://key@o1.ingest.sentry.io/5", .expected = ""},
        Case{.input = R"("dsn":"https:\/\/key@o1.ingest.sentry.io\/5")", .expected = ""},
        Case{.input = R"("dsn":"https:\u002F\u002F589e@sentry.io\u002F1423575")", .expected = ""},
        Case{.input = R"("dsn":"https:\u002f\u002f589e@sentry.io\u002f1423575")", .expected = ""},
        Case{.input = "dsn=https%3A%2F%2Fkey@sentry.io%2F5", .expected = ""},
        Case{.input = "dsn=https%3a%2f%2fkey@sentry.io%2f5", .expected = ""},
        Case{.input = "<a href=\"http://user@www.acme.com/\">info@acme.de</a>",
             .expected = "info@acme.de"},
        // The last piece of a path, as after a backslash: "/team/info@acme.de" was once
        // taken.
        Case{.input = "<a href=\"/team/info@acme.de\">", .expected = ""},
        Case{.input = "mailto:/dev/null@acme.org", .expected = ""},
        Case{.input = "/dev/null@acme.org info@acme.org", .expected = "info@acme.org"},
        // A form service's web address takes the mailbox it sends to as a piece of its path,
        // as real contact pages write it.
        Case{.input = "<form action=\"https://formsubmit.co/info@balkan-agent.com\">",
             .expected = "info@balkan-agent.com"},
        Case{.input = "fetch('https://formsubmit.co/ajax/info@acme.com')",
             .expected = "info@acme.com"}));

INSTANTIATE_TEST_SUITE_P(
    NotALoginOrAGluedName, FindAddressCases,
    testing::Values(
        Case{.input = "http://user:secret@shop-nord.de/", .expected = ""},
        Case{.input = "ftp://anonymous:guest@ftp.acme.de/pub", .expected = ""},
        Case{.input = "https://u:pa:ss@tracker.acme.io/1", .expected = ""},
        Case{.input = R"("dsn":"https:\/\/key:secret@sentry.io\/5")", .expected = ""},
        Case{.input = R"("url":"http:\u002F\u002Fuser:pw@shop-nord.de")", .expected = ""},
        Case{.input = "<a href=\"http://user:secret@shop-nord.de/\">info@shop-nord.de</a>",
             .expected = "info@shop-nord.de"},
        Case{.input = "a@b@shop-nord.de", .expected = ""},
        Case{.input = "@anna@mastodon.social", .expected = ""},
        Case{.input = R"(foo\+bar@shop-nord.de)", .expected = ""},
        Case{.input = R"(C:\mail\info@acme.de)", .expected = ""},
        // Near them: a colon that begins no login, a path, a plain second address, fields of a
        // line parted by ";".
        Case{.input = "Mail:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "URL:https://acme.de;E-Mail:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "Web:https://acme.de,Mail:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "https://acme.de/x?to=mailto:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "https://acme.de/mail:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "a@b.de@shop-nord.de", .expected = "a@b.de"},
        Case{.input = "a@b foo+bar@shop-nord.de", .expected = "foo+bar@shop-nord.de"}));

// RFC 5322 allows an apostrophe in the name; a quote around an address is no part of it.
INSTANTIATE_TEST_SUITE_P(
    ApostropheInName, FindAddressCases,
    testing::Values(Case{.input = "o'brien@acme.ie", .expected = "o'brien@acme.ie"},
                    Case{.input = "Mail: jane.o'neil@acme.ie", .expected = "jane.o'neil@acme.ie"},
                    Case{.input = "d'angelo'x@acme.it", .expected = "d'angelo'x@acme.it"},
                    Case{.input = "var c='jane@acme.com'", .expected = "jane@acme.com"},
                    Case{.input = "'info@acme.ie'", .expected = "info@acme.ie"},
                    Case{.input = "x='9'info@acme.ie", .expected = "info@acme.ie"},
                    Case{.input = "o'.brien@acme.ie", .expected = ""},
                    Case{.input = "it's info@acme.ie", .expected = "info@acme.ie"}));

// What a mailbox can hold (RFC 5321): 64 characters of name, a host of 253. A longer
// candidate is no address, and the search goes on after it.
TEST(FindAddress, NamesAndHostsHoldWhatAMailboxHolds) {
    const std::string name(64, 'n');
    EXPECT_EQ(findAddress(name + "@acme.de"), name + "@acme.de");
    EXPECT_EQ(findAddress("n" + name + "@acme.de"), "");
    EXPECT_EQ(findAddress(std::string(1000, 'n') + "@acme.de info@acme.de"), "info@acme.de");
    const std::string host = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                             std::string(63, 'c') + "." + std::string(58, 'd') + ".de";
    ASSERT_EQ(host.size(), 253u);
    EXPECT_EQ(findAddress("me@" + host), "me@" + host);
    EXPECT_EQ(findAddress("me@x" + host + " info@acme.de"), "info@acme.de");
    // Escapes in front of a name are no part of it.
    EXPECT_EQ(findAddress("mailto:%20%20" + name + "@acme.de"), name + "@acme.de");
}

INSTANTIATE_TEST_SUITE_P(
    NotAPieceOfALongerWord, FindAddressCases,
    testing::Values(Case{.input = "k\xC3\xBC"
                                  "che@gasthaus.de oder service@gasthaus.de",
                         .expected = "service@gasthaus.de"},
                    Case{.input = "ku\xCC\x88"
                                  "che@gasthaus.de oder service@gasthaus.de",
                         .expected = "service@gasthaus.de"},
                    Case{.input = "info@mail.gm\xC3\xBCnd.de", .expected = ""},
                    Case{.input = "info@mail.gmu\xCC\x88nd.de", .expected = ""},
                    Case{.input = "info@acme.de\xD0\xB6", .expected = ""},
                    // A Kelvin sign is a letter, before an address or inside one.
                    Case{.input = "\xE2\x84\xAAinfo@acme.com", .expected = ""},
                    Case{.input = "in\xE2\x84\xAA"
                                  "fo@acme.com",
                         .expected = ""},
                    // An Arabic-Indic digit.
                    Case{.input = "\xD9\xA3info@acme.de", .expected = ""},
                    // Signs and spaces outside ASCII are no part of a word.
                    Case{.input = "\xC2\xABinfo@acme.de\xC2\xBB", .expected = "info@acme.de"},
                    Case{.input = "Mail:\xC2\xA0info@acme.de", .expected = "info@acme.de"},
                    Case{.input = "\xE2\x80\x94info@acme.de", .expected = "info@acme.de"},
                    // Greek and Cyrillic letters still make it a piece of a longer word.
                    Case{.input = "\xCE\xB1info@acme.gr", .expected = ""},
                    Case{.input = "info@acme.ru\xD0\xBF", .expected = ""}));

// Chinese, Japanese, Korean and Thai write words without blanks: their letters end an
// address as a blank does.
INSTANTIATE_TEST_SUITE_P(
    NextToTextWithoutBlanks, FindAddressCases,
    testing::Values(
        // "联系邮箱" (contact mailbox), "まで" (to), "메일" (mail), "อีเมล" (e-mail).
        Case{.input = "\xE8\x81\x94\xE7\xB3\xBB\xE9\x82\xAE\xE7\xAE\xB1hr@acme.cn",
             .expected = "hr@acme.cn"},
        Case{.input = "web@acme.de\xE3\x81\xBE\xE3\x81\xA7", .expected = "web@acme.de"},
        Case{.input = "\xEB\xA9\x94\xEC\x9D\xBCkim@acme.kr", .expected = "kim@acme.kr"},
        Case{.input = "\xE0\xB8\xAD\xE0\xB8\xB5\xE0\xB9\x80\xE0\xB8\xA1\xE0\xB8\xA5"
                      "sales@acme.co.th",
             .expected = "sales@acme.co.th"},
        // The prolonged sound mark and full-width forms stand beside Japanese text.
        Case{.input = "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB\xEF\xBC\x9Ainfo@acme.jp",
             .expected = "info@acme.jp"},
        // The full-width sign and dot are read as "@" and ".".
        Case{.input = "info\xEF\xBC\xA0" "acme.co.jp", .expected = "info@acme.co.jp"},
        Case{.input = "\xE3\x81\x8A\xE5\x95\x8F\xE3\x81\x84\xE5\x90\x88\xE3\x82\x8F"
                      "\xE3\x81\x9B\xEF\xBC\x9Ainfo\xEF\xBC\xA0" "acme\xEF\xBC\x8E"
                      "co\xEF\xBC\x8Ejp\xE3\x81\xBE\xE3\x81\xA7",
             .expected = "info@acme.co.jp"},
        Case{.input = "info@acme.co\xEF\xBC\x8Ejp", .expected = "info@acme.co.jp"},
        Case{.input = "\xEF\xBC\xA0" "acme.co.jp", .expected = ""},
        Case{.input = "info\xEF\xBC\xA0" "acme", .expected = ""}));

}  // namespace
}  // namespace nuvra
