// Stand-ins are passed over like any other non-address; marked names are read back.

#include "finder/extractors.h"
#include "tests/finder/find_address_cases.h"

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
        // "example" under every other ending: "info@example.de" and "info@example.com.au"
        // were once taken.
        Case{.input = "info@example.de", .expected = ""},
        Case{.input = "info@example.com.au", .expected = ""},
        Case{.input = "<p>Exemple : vous@example.fr</p>", .expected = ""},
        Case{.input = "info@mail.example.co.uk", .expected = ""},
        // The words for it in other languages, and the German sample person.
        Case{.input = "max.mustermann@beispiel.de", .expected = ""},
        Case{.input = "Max.Mustermann@firma.de", .expected = ""},
        Case{.input = "nom@exemple.fr nombre@ejemplo.es nome@esempio.it naam@voorbeeld.nl "
                      "jan@przyklad.pl nome@exemplo.com.br",
             .expected = ""},
        // "First name.last name" as a real Finnish firm's page gives its staff's pattern, and
        // the same in other languages; the firm's real address after it is taken.
        Case{.input = "<a href=\"mailto:etunimi.sukunimi@hsasennus.fi\">etunimi.sukunimi@"
                      "hsasennus.fi</a> Prenom.Nom@acme.fr nome.cognome@acme.it "
                      "fornamn.efternamn@dagensbok.com info@hsasennus.fi",
             .expected = "info@hsasennus.fi"},
        Case{.input = "nome.cognomi@acme.it", .expected = "nome.cognomi@acme.it"},
        // Near them, real names and the endings kept for tests.
        Case{.input = "info@myexample.com", .expected = "info@myexample.com"},
        Case{.input = "info@beispiel-gmbh.de", .expected = "info@beispiel-gmbh.de"},
        Case{.input = "max.mustermann2@firma.de", .expected = "max.mustermann2@firma.de"},
        Case{.input = "info@example.test", .expected = "info@example.test"},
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
        // The template words as a domain under every ending.
        Case{.input = "sales@yourcompany.co.uk", .expected = ""},
        Case{.input = "info@ihre-domain.de", .expected = ""},
        Case{.input = "info@yourdomain.com.au", .expected = ""},
        Case{.input = "demo@demo.fr sample@sample.de name@name.at", .expected = ""},
        // A brand's own name as name and domain is a real mailbox, as a shop's, a club's or
        // an office's: "post@post.ch".
        Case{.input = "mueller@mueller.de", .expected = "mueller@mueller.de"},
        Case{.input = "post@post.ch", .expected = "post@post.ch"},
        Case{.input = "kanzlei@kanzlei.at", .expected = "kanzlei@kanzlei.at"},
        // Near them.
        Case{.input = "test@test.acme.de", .expected = "test@test.acme.de"},
        Case{.input = "info@mydomainname.de", .expected = "info@mydomainname.de"},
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
                    Case{.input = "info@nospam.nospam.acme.de", .expected = "info@acme.de"},
                    Case{.input = "a.nospam.nospam.nospam.nospam.nospam.b@acme.de",
                         .expected = "a.b@acme.de"},
                    // What is left passes the rules of a plain address: an escape in front
                    // goes.
                    Case{.input = "NOSPAM%20info@acme.com", .expected = "info@acme.com"},
                    Case{.input = "infoNOSPAM (at) acme (dot) de", .expected = "info@acme.de"},
                    // What is left is a stand-in: passed over.
                    Case{.input = "infoNOSPAM@gmail.com", .expected = ""},
                    // Near them: what would be left is no address, or the word is part of another.
                    Case{.input = "nospam@acme.de", .expected = "nospam@acme.de"},
                    Case{.input = "info@nospam.de", .expected = "info@nospam.de"},
                    Case{.input = "info@NOSPAM.co.uk", .expected = "info@NOSPAM.co.uk"},
                    Case{.input = "x%2fNOSPAM%2fy@acme.de", .expected = "x%2fNOSPAM%2fy@acme.de"},
                    // A marker in the host counts only as a whole label: inside a label it
                    // is part of a name. "acme-nospam.de" and "acmeNOSPAM.de" were once read
                    // back to "acme.de".
                    Case{.input = "info@nospam-shop.de", .expected = "info@nospam-shop.de"},
                    Case{.input = "info@acme-nospam.de", .expected = "info@acme-nospam.de"},
                    Case{.input = "info@acmeNOSPAM.de", .expected = "info@acmeNOSPAM.de"},
                    Case{.input = "infonospam@acme.de", .expected = "infonospam@acme.de"},
                    Case{.input = "snospamx@acme.de", .expected = "snospamx@acme.de"},
                    Case{.input = "INFONOSPAM@ACME.DE", .expected = "INFONOSPAM@ACME.DE"},
                    Case{.input = "noSpamming@acme.de", .expected = "noSpamming@acme.de"},
                    Case{.input = ".NOSPAM@acme.de", .expected = ""}));

// The user and host of a source repository's SSH remote, in a git command.
INSTANTIATE_TEST_SUITE_P(
    SshRemote, FindAddressCases,
    testing::Values(
        Case{.input = "<pre>git clone git@github.com:acme/site.git</pre><p>info@acme.de</p>",
             .expected = "info@acme.de"},
        Case{.input = "git remote add origin deploy@git.acme.de:site.git", .expected = ""},
        Case{.input = "<code>git@gitlab.com:/acme/site</code>", .expected = ""},
        Case{.input = "ssh://git@github.com/acme/site.git", .expected = ""},
        // Near them: a colon after an address in text, a "git" word on another line.
        Case{.input = "Mail info@acme.de: we answer", .expected = "info@acme.de"},
        Case{.input = "git is our tool.\nWrite to info@acme.de:x", .expected = "info@acme.de"},
        Case{.input = "digit jan@acme.de:9", .expected = "jan@acme.de"}));

}  // namespace
}  // namespace nuvra
