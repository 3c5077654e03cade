#include "engine/contact_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvra {
namespace {

struct RankCase {
    const char* name;
    const char* page;
    std::vector<PageLink> links;
    std::vector<std::string> followed;
};

std::ostream& operator<<(std::ostream& out, const RankCase& c) {
    return out << c.name;
}

PageLink link(const char* href, const char* text) {
    return {.href = href, .text = text};
}

const RankCase kRankCases[] = {
    {.name = "GermanMenuContactWordsFirstInPageOrder",
     .page = "https://www.baeckerei.de/",
     .links = {link("https://www.baeckerei.de/", "Startseite"),
               link("https://www.baeckerei.de/ueber-uns/", "Über uns"),
               link("https://www.baeckerei.de/brot", "Unser Brot"),
               link("https://www.baeckerei.de/impressum", "Impressum"),
               link("https://www.baeckerei.de/kontakt", "Kontakt")},
     .followed = {"https://www.baeckerei.de/impressum", "https://www.baeckerei.de/kontakt",
                  "https://www.baeckerei.de/ueber-uns/"}},
    {.name = "WhatTheLinkSaysBeforeItsPath",
     .page = "http://shop.example/",
     .links = {link("http://shop.example/contact-form", "Weiter"),
               link("http://shop.example/seite?id=7", "Contact us")},
     .followed = {"http://shop.example/seite?id=7", "http://shop.example/contact-form"}},
    {.name = "JapanesePictureAltTitleAndAriaLabel",
     .page = "https://kobo.example.jp/index.html",
     .links = {{.href = "https://kobo.example.jp/guide/", .imageAlt = "会社案内"},
               {.href = "https://kobo.example.jp/form/", .imageAlt = "お問い合わせ"},
               {.href = "https://kobo.example.jp/map/", .ariaLabel = "アクセス"},
               {.href = "https://kobo.example.jp/news/", .title = "お知らせ"}},
     .followed = {"https://kobo.example.jp/form/", "https://kobo.example.jp/map/",
                  "https://kobo.example.jp/guide/"}},
    {.name = "SpanishAndOnlyInThePath",
     .page = "https://taller.es/inicio",
     .links = {link("https://taller.es/quienes-somos", "Nosotros"),
               link("https://taller.es/p/aviso-legal.html", "Legal"),
               link("https://taller.es/contacto/", "")},
     .followed = {"https://taller.es/p/aviso-legal.html", "https://taller.es/contacto/",
                  "https://taller.es/quienes-somos"}},
    {.name = "CaseAccentsAndWidthFold",
     .page = "http://atelier.fr/",
     .links = {link("http://atelier.fr/a", "MENTIONS LÉGALES"),
               link("http://atelier.fr/b", "Ｃｏｎｔａｃｔ"),
               link("http://atelier.fr/c", "Qui sommes-nous ?")},
     .followed = {"http://atelier.fr/a", "http://atelier.fr/b", "http://atelier.fr/c"}},
    {.name = "WordsInsideOtherWordsAreNone",
     .page = "http://optik.de/",
     .links = {link("http://optik.de/linsen", "Kontaktlinsen"),
               link("http://optik.de/barrierefrei", "Accessibility"),
               link("http://optik.de/impressions/", "Eindrücke"),
               link("http://optik.de/teamspeak", "Teamspeak")},
     .followed = {}},
    {.name = "SameSiteByThePublicSuffixList",
     .page = "http://www.acme.co.uk/",
     .links = {link("http://other.co.uk/contact", "Contact"),
               link("https://acme.co.uk/contact", "Contact"),
               link("http://shop.acme.co.uk/about", "About us"),
               link("http://www.elsewhere.com/contact", "Contact")},
     .followed = {"https://acme.co.uk/contact", "http://shop.acme.co.uk/about"}},
    {.name = "AnIpAddressIsASiteOfItsOwn",
     .page = "http://192.0.2.10/",
     .links = {link("http://192.0.2.11/contact", "Contact"),
               link("http://192.0.2.10:8080/kontakt", "Kontakt")},
     .followed = {"http://192.0.2.10:8080/kontakt"}},
    {.name = "NeitherThePageNorItsPartsNorFilesNorOtherSchemes",
     .page = "http://club.example/kontakt",
     .links = {link("http://club.example/kontakt", "Kontakt"),
               link("http://club.example/kontakt#form", "Kontakt"),
               link("http://club.example/Kontakt.PDF", "Kontakt (PDF)"),
               link("http://club.example/img/kontakt.jpg", "Kontakt"),
               link("http://club.example/anfahrt.docx", "Anfahrt"),
               link("mailto:info@club.example", "Kontakt"),
               link("javascript:void(0)", "Kontakt"),
               link("ftp://club.example/kontakt", "Kontakt"),
               link("http://club.example/impressum.php", "Impressum")},
     .followed = {"http://club.example/impressum.php"}},
    {.name = "EachPageOnceAtMostThree",
     .page = "http://firma.pl/",
     .links = {link("http://firma.pl/kontakt#mapa", "Kontakt"),
               link("http://firma.pl/kontakt", "Napisz do nas"),
               link("http://firma.pl/o-nas", "O nas"),
               link("http://firma.pl/o-firmie", "O firmie"),
               link("http://firma.pl/zespol", "Zespół"),
               link("http://firma.pl/dojazd", "Dojazd")},
     .followed = {"http://firma.pl/kontakt", "http://firma.pl/o-nas", "http://firma.pl/o-firmie"}},
    {.name = "APageThatIsNoWebPageFollowsNothing",
     .page = "about:blank",
     .links = {link("http://firma.pl/kontakt", "Kontakt")},
     .followed = {}},
};

class RankTest : public testing::TestWithParam<RankCase> {};

TEST_P(RankTest, FollowsTheRightLinksInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(rankContactLinks(c.page, c.links), c.followed);
}

INSTANTIATE_TEST_SUITE_P(Pages, RankTest, testing::ValuesIn(kRankCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SameSiteTest, ByRegistrableDomain) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://www.acme.de/", "https://acme.de/kontakt", true},
        {"http://acme.co.uk/", "http://other.co.uk/", false},
        {"http://a.github.io/", "http://b.github.io/", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1/", true},
        {"http://127.0.0.1/", "http://127.0.0.2/", false},
        {"http://www.acme.test/", "http://acme.test/impressum", true},
        {"http://acme.de/", "mailto:info@acme.de", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameSite(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace nuvra
