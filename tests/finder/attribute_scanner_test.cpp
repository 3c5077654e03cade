#include "finder/extractors.h"
#include "tests/finder/find_address_cases.h"

namespace nuvra {
namespace {

INSTANTIATE_TEST_SUITE_P(
    NotAFormsExampleText, FindAddressCases,
    testing::Values(
        Case{.input = "<input type=\"email\" placeholder=\"yourname@example.com\">",
             .expected = ""},
        Case{.input = "<input placeholder='you@example.com'>", .expected = ""},
        Case{.input = "<input PLACEHOLDER = \"you@example.com\">", .expected = ""},
        Case{.input = "<input placeholder=\"e.g. you@example.com or me@example.org\">",
             .expected = ""},
        Case{.input = "<input placeholder=\"John's: you@example.com\">", .expected = ""},
        Case{.input = "<input placeholder=\"you@example.com\"><p>info@acme.de</p>",
             .expected = "info@acme.de"},
        Case{.input = "<input placeholder=\"Your e-mail\"> info@acme.de",
             .expected = "info@acme.de"},
        Case{.input = "<input placeholder=\"\" value=\"you@acme.test\">",
             .expected = "you@acme.test"},
        Case{.input = "<div data-placeholder=\"you@acme.test\">", .expected = "you@acme.test"}));

}  // namespace
}  // namespace nuvra
