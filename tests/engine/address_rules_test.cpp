// Where the name before the "@" begins, and what may stand next to an address.

#include "engine/extractors.h"
#include "tests/engine/find_address_cases.h"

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
        Case{.input = "<a href=\"/team/info@acme.de\">", .expected = "info@acme.de"}));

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
        // Near them: a colon that begins no login, a path, a plain second address.
        Case{.input = "Mail:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "https://acme.de/x?to=mailto:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "https://acme.de/mail:info@acme.de", .expected = "info@acme.de"},
        Case{.input = "a@b.de@shop-nord.de", .expected = "a@b.de"},
        Case{.input = "a@b foo+bar@shop-nord.de", .expected = "foo+bar@shop-nord.de"}));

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
                    Case{.input = "\xE2\x80\x94info@acme.de", .expected = "info@acme.de"}));

}  // namespace
}  // namespace nuvra
