// What the host after the "@" must be: labels of a host name and an ending that exists.

#include <string>

#include "engine/extractors.h"
#include "tests/engine/find_address_cases.h"

namespace nuvra {
namespace {

// Rule by rule: a match that is no address is passed over, and the search goes on after it.
INSTANTIATE_TEST_SUITE_P(
    TopLevelDomainExists, FindAddressCases,
    testing::Values(
        Case{.input = "<img src=\"logo@2x.png\"> real@acme.com", .expected = "real@acme.com"},
        Case{.input = "<img srcset=\"tavernlogo@2x.png 2x, tavernlogo@3x.png 3x\">",
             .expected = ""},
        Case{.input = "<img srcset=\"a@2x.gif 2x\"><p>info@tavern.de</p>",
             .expected = "info@tavern.de"},
        Case{.input = "<source srcset=\"alon-zakai@2x.avif 2x, alon-zakai@3x.webp 3x\">",
             .expected = ""},
        Case{.input = "<script src=\"/js/app@1.2.3.min.js\"></script>", .expected = ""},
        Case{.input = "<link href=\"/css/site@4.10.2.bundle.css\">", .expected = ""},
        Case{.input = "\"path\":\"x@filterEmpty.0.headline\"", .expected = ""},
        Case{.input = "info@studio.photography", .expected = "info@studio.photography"},
        Case{.input = "INFO@ACME.COM", .expected = "INFO@ACME.COM"},
        // Endings the list names only under a wildcard rule are top-level domains too.
        Case{.input = "info@shop.com.bd", .expected = "info@shop.com.bd"},
        Case{.input = "mario@trattoria-mario.test", .expected = "mario@trattoria-mario.test"},
        Case{.input = "me@host.nosuchending", .expected = ""},
        Case{.input = "a@b.png a@b.png ok@acme.de", .expected = "ok@acme.de"}));

INSTANTIATE_TEST_SUITE_P(HostName, FindAddressCases,
                         testing::Values(Case{.input = "info@.acme.com", .expected = ""},
                                         Case{.input = "info@acme..com", .expected = ""},
                                         Case{.input = "info@-acme.com", .expected = ""},
                                         Case{.input = "info@acme-.com", .expected = ""},
                                         Case{.input = "info@my-acme.com",
                                              .expected = "info@my-acme.com"}));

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

}  // namespace
}  // namespace nuvra
