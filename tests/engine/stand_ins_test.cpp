// Stand-ins are passed over like any other non-address; marked names are read back.

#include "engine/extractors.h"
#include "tests/engine/find_address_cases.h"

namespace nuvra {
namespace {

INSTANTIATE_TEST_SUITE_P(
    NamesReservedForDocumentation, FindAddressCases,
    testing::Values(
        Case{.input = "<p>association@example.com</p>", .expected = ""},
        Case{.input = "contact@shop.example.com", .expected = ""},
        Case{.input = "example@example.com info@EXAMPLE.NET x@a.b.example.org", .expected = ""},
        // A lab page's member card: the link's target is the template's, its text is real.
        Case{.input = "<a href=\"mailto:jane.doe@example.com\">tanaka@lab.u-tokyo.ac.jp</a>",
             .expected = "tanaka@lab.u-tokyo.ac.jp"},
        // The search goes on into the written forms.
        Case{.input = "jane.doe@example.com; info (at) verein (dot) de",
             .expected = "info@verein.de"},
        // The older examples of the plain search: each one is a stand-in now.
        Case{.input = "Contact: Info@Example.COM today", .expected = ""},
        Case{.input = "mailto:info@example.com", .expected = ""},
        Case{.input = "x@mail.sub.example.org", .expected = ""},
        Case{.input = "first@example.com second@example.org", .expected = ""},
        Case{.input = "mailto:%20info@example.com", .expected = ""},
        // Near them, real names and the endings kept for tests.
        Case{.input = "info@example.de", .expected = "info@example.de"},
        Case{.input = "info@myexample.com", .expected = "info@myexample.com"},
        Case{.input = "info@example.com.au", .expected = "info@example.com.au"},
        Case{.input = "info@shop.example", .expected = "info@shop.example"},
        Case{.input = "a@a.test", .expected = "a@a.test"}));

INSTANTIATE_TEST_SUITE_P(
    TemplateFiller, FindAddressCases,
    testing::Values(
        // The link's target is the filler, its text the club's address.
        Case{.input = "<a href=\"mailto:test@test.com\">vorstand@tc-gruen.de</a>",
             .expected = "vorstand@tc-gruen.de"},
        Case{.input = "email@email.com", .expected = ""},
        Case{.input = "Test@Test.co.uk", .expected = ""},
        Case{.input = "info@company.com", .expected = ""},
        Case{.input = "info@email.com user@email.com your@email.com", .expected = ""},
        Case{.input = "uni@domain.com", .expected = ""},
        Case{.input = "sales@yourcompany.com", .expected = ""},
        Case{.input = "XXXX@gmail.com", .expected = ""},
        Case{.input = "xxx@acme.de", .expected = ""},
        Case{.input = "yourname@acme.de your.name@acme.de", .expected = ""},
        Case{.input = "info@gmail.com", .expected = ""},
        Case{.input = "Contact@Hotmail.com", .expected = ""},
        // Near them.
        Case{.input = "test@test.acme.de", .expected = "test@test.acme.de"},
        Case{.input = "anna@annas.de", .expected = "anna@annas.de"},
        Case{.input = "info@company.de", .expected = "info@company.de"},
        Case{.input = "info@mycompany.co.za", .expected = "info@mycompany.co.za"},
        Case{.input = "max.power@gmail.com", .expected = "max.power@gmail.com"},
        Case{.input = "info@gmx.de", .expected = "info@gmx.de"},
        Case{.input = "xx@acme.de", .expected = "xx@acme.de"},
        Case{.input = "alex@acme.de", .expected = "alex@acme.de"},
        Case{.input = "yourself@acme.de", .expected = "yourself@acme.de"}));

INSTANTIATE_TEST_SUITE_P(
    MarkedNamesReadBack, FindAddressCases,
    testing::Values(Case{.input = "webmaster_ReMoVeThIs@some-institute.org",
                         .expected = "webmaster@some-institute.org"},
                    Case{.input = "infoNOSPAM@acme.de", .expected = "info@acme.de"},
                    Case{.input = "NOSPAMinfo@acme.de", .expected = "info@acme.de"},
                    Case{.input = "info.nospam@acme.de", .expected = "info@acme.de"},
                    Case{.input = "NoSpam.info@acme.de", .expected = "info@acme.de"},
                    Case{.input = "kontakt_no-spam@acme.de", .expected = "kontakt@acme.de"},
                    Case{.input = "john-REMOVE-THIS.doe@acme.de", .expected = "john.doe@acme.de"},
                    Case{.input = "jane_REMOVEME@acme.de", .expected = "jane@acme.de"},
                    Case{.input = "info@nospam.acme.de", .expected = "info@acme.de"},
                    Case{.input = "info@REMOVETHIS.acme.co.uk", .expected = "info@acme.co.uk"},
                    Case{.input = "info@acme-nospam.de", .expected = "info@acme.de"},
                    Case{.input = "info@acmeNOSPAM.de", .expected = "info@acme.de"},
                    Case{.input = "infoNOSPAM (at) acme (dot) de", .expected = "info@acme.de"},
                    // What is left is a stand-in: passed over.
                    Case{.input = "infoNOSPAM@gmail.com", .expected = ""},
                    // Near them: what would be left is no address, or the word is part of another.
                    Case{.input = "nospam@acme.de", .expected = "nospam@acme.de"},
                    Case{.input = "info@nospam.de", .expected = "info@nospam.de"},
                    Case{.input = "infonospam@acme.de", .expected = "infonospam@acme.de"},
                    Case{.input = "snospamx@acme.de", .expected = "snospamx@acme.de"},
                    Case{.input = "INFONOSPAM@ACME.DE", .expected = "INFONOSPAM@ACME.DE"},
                    Case{.input = "noSpamming@acme.de", .expected = "noSpamming@acme.de"},
                    Case{.input = ".NOSPAM@acme.de", .expected = ""}));

}  // namespace
}  // namespace nuvra
