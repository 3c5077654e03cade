// What the host after the "@" must be: labels of a host name and an ending that exists.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "finder/domain_check.h"
#include "finder/extractors.h"
#include "tests/finder/find_address_cases.h"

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
        // And so are those it names only through rules below them: co.za, never za.
        Case{.input = "<a href=\"mailto:sales@acme.co.za\">sales@acme.co.za</a>",
             .expected = "sales@acme.co.za"},
        Case{.input = "<p>a@b.za</p>", .expected = "a@b.za"},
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

// Every ending of the list's ICANN part that the address pattern can spell, read from the
// file that the program reads.
TEST(FindAddress, EveryAsciiEndingOfTheSuffixListIsATopLevelDomain) {
    std::ifstream file(suffixListFile());
    ASSERT_TRUE(file) << suffixListFile();
    std::set<std::string> endings;
    bool icann = false;
    for (std::string line; std::getline(file, line);) {
        if (line.find("===BEGIN ICANN DOMAINS===") != std::string::npos) icann = true;
        if (line.find("===END ICANN DOMAINS===") != std::string::npos) icann = false;
        if (!icann || line.empty() || line.starts_with("//")) continue;
        const std::string rule = line.substr(0, line.find_first_of(" \t\r"));
        const std::string ending = rule.substr(rule.rfind('.') + 1);
        if (std::all_of(ending.begin(), ending.end(),
                        [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            endings.insert(ending);
    }
    ASSERT_GT(endings.size(), 1000u);
    ASSERT_TRUE(endings.contains("za"));
    // A name below a "*" rule ("*.ck") is itself a public suffix, and nobody's: the host
    // has one label more.
    std::vector<std::string> lost;
    for (const std::string& ending : endings)
        if (findAddress("<p>info@mail.shop." + ending + "</p>") != "info@mail.shop." + ending)
            lost.push_back(ending);
    EXPECT_EQ(lost, std::vector<std::string>{});
}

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
