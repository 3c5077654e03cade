#include "engine/contact_links.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <random>
#include <set>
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
               link("mailto:info@club.example", "Kontakt"), link("javascript:void(0)", "Kontakt"),
               link("ftp://club.example/kontakt", "Kontakt"),
               link("http://club.example/impressum.php", "Impressum")},
     .followed = {"http://club.example/impressum.php"}},
    {.name = "EachPageOnceAtMostThree",
     .page = "http://firma.pl/",
     .links = {link("http://firma.pl/kontakt#mapa", "Kontakt"),
               link("http://firma.pl/kontakt", "Napisz do nas"),
               link("http://firma.pl/o-nas", "O nas"), link("http://firma.pl/o-firmie", "O firmie"),
               link("http://firma.pl/zespol", "Zespół"), link("http://firma.pl/dojazd", "Dojazd")},
     .followed = {"http://firma.pl/kontakt", "http://firma.pl/o-nas", "http://firma.pl/o-firmie"}},
    {.name = "APageThatIsNoWebPageFollowsNothing",
     .page = "about:blank",
     .links = {link("http://firma.pl/kontakt", "Kontakt")},
     .followed = {}},
};

// The menus of real small sites' home pages (a swimming club, a rowing club, a builder, a
// practice, agencies and firms), as their public repositories hold them, each under a host
// of its own. The first page followed is the one a reader would open for the address.
const RankCase kRealMenus[] = {
    {.name = "GermanClubImpressumBeforeDatenschutz",
     .page = "https://www.wsv-club.test/",
     .links = {link("https://www.wsv-club.test/turnen/", "Turnen"),
               link("https://www.wsv-club.test/kanurennsport/", "Kanurennsport"),
               link("https://www.wsv-club.test/links/", "Links"),
               link("https://www.wsv-club.test/impressum/", "Impressum"),
               link("https://www.wsv-club.test/datenschutz/", "Datenschutz")},
     .followed = {"https://www.wsv-club.test/impressum/"}},
    {.name = "GermanClubWithoutAContactLink",
     .page = "https://schwimmverein.test/startseite.php",
     .links = {link("https://schwimmverein.test/startseite.php", "Startseite"),
               link("https://schwimmverein.test/kurs%C3%BCbersicht.html", "Termine"),
               link("https://schwimmverein.test/weiterleitungsseite.php", "Anmelden"),
               link("https://schwimmverein.test/unseretrainer.php", "Unsere Trainer"),
               link("https://schwimmverein.test/karte.html", "Unser Schwimmbad")},
     .followed = {}},
    {.name = "JapaneseTemplateInEnglishWords",
     .page = "https://biz.test/index.html",
     .links = {link("https://biz.test/company.html", "Company"),
               link("https://biz.test/service.html", "サービスメニュー"),
               link("https://biz.test/recruit.html", "Recruit"),
               link("https://biz.test/contact.html", "Contact")},
     .followed = {"https://biz.test/contact.html", "https://biz.test/company.html"}},
    {.name = "JapaneseFirmInJapaneseWords",
     .page = "https://maruko.test/",
     .links = {link("https://maruko.test/", "トップページ"),
               link("https://maruko.test/company.php", "会社案内"),
               link("https://maruko.test/services.php", "サービス"),
               link("https://maruko.test/projects.php", "実績紹介"),
               link("https://maruko.test/contact.php", "お問い合わせ")},
     .followed = {"https://maruko.test/contact.php", "https://maruko.test/company.php"}},
    {.name = "JapaneseAgencyMenu",
     .page = "https://create.test/",
     .links = {link("https://create.test/about.html", "About"),
               link("https://create.test/service.html", "Services"),
               link("https://create.test/work.html", "Works"),
               link("https://create.test/company.html", "Company"),
               link("https://create.test/news.html", "News"),
               link("https://create.test/contact.html", "Contact")},
     .followed = {"https://create.test/contact.html", "https://create.test/about.html",
                  "https://create.test/company.html"}},
    {.name = "JapaneseDetailsLinksOnlyInThePath",
     .page = "https://corporate.test/",
     .links = {link("https://corporate.test/service.html", "詳しくはこちら"),
               link("https://corporate.test/company.html", "詳しくはこちら"),
               link("https://corporate.test/single.html", "2012年度の採用情報")},
     .followed = {"https://corporate.test/company.html"}},
    {.name = "FrenchFirmNousContacter",
     .page = "https://apsi.test/index.html",
     .links = {link("https://apsi.test/QuiSommesNous.php", "Qui sommes-nous"),
               link("https://apsi.test/index.html#", "Nos métiers"),
               link("https://apsi.test/NosR%C3%A9f%C3%A9rences.php", "Nos références"),
               link("https://apsi.test/NosClients.php", "Nos clients"),
               link("https://apsi.test/NousContacter.php", "Nous contacter")},
     .followed = {"https://apsi.test/NousContacter.php", "https://apsi.test/QuiSommesNous.php"}},
    {.name = "FrenchShopContactAndMentionsLegales",
     .page = "https://jarditou.test/index.html",
     .links = {link("https://jarditou.test/index.html", "Accueil"),
               link("https://jarditou.test/index.html#entreprise", "L'entreprise"),
               link("https://jarditou.test/tableau.html", "Tableau"),
               link("https://jarditou.test/contact.html", "Contact"),
               link("https://jarditou.test/mention.html", "Mentions légales"),
               link("https://jarditou.test/mention.html#contact", "Pour nous contacter")},
     .followed = {"https://jarditou.test/contact.html", "https://jarditou.test/mention.html"}},
    {.name = "FrenchServicesFirm",
     .page = "https://protech.test/index.html",
     .links = {link("https://protech.test/about.html", "Qui Sommes Nous?"),
               link("https://protech.test/services.html", "Nos Services"),
               link("https://protech.test/products.html", "Nos Produits"),
               link("https://protech.test/contact.html", "Contact")},
     .followed = {"https://protech.test/contact.html", "https://protech.test/about.html"}},
    {.name = "ItalianBuilder",
     .page = "https://edilizia.test/index.html",
     .links = {link("https://edilizia.test/index.html", "Home"),
               link("https://edilizia.test/servizi.html", "Servizi"),
               link("https://edilizia.test/progetti.html", "Progetti"),
               link("https://edilizia.test/chi-siamo.html", "Chi Siamo"),
               link("https://edilizia.test/contatti.html", "Contatti")},
     .followed = {"https://edilizia.test/contatti.html", "https://edilizia.test/chi-siamo.html"}},
    {.name = "ItalianAgencyWhoseFormIsOnTheHomePage",
     .page = "https://wolf.test/index.php",
     .links = {link("https://wolf.test/index.php", "HOME(current)"),
               link("https://wolf.test/realizzazione-siti-web.php", "Realizzazione siti web"),
               link("https://wolf.test/assistenza-siti-web.php", "Assistenza siti web"),
               link("https://wolf.test/index.php#formContatti", "Chiama ora")},
     .followed = {}},
    {.name = "PolishFirmPagesByQuery",
     .page = "https://indoom.test/index.php",
     .links = {link("https://indoom.test/index.php?page=home", "Strona główna"),
               link("https://indoom.test/index.php?page=onas", "O nas"),
               link("https://indoom.test/index.php?page=oferta", "Oferta"),
               link("https://indoom.test/index.php?page=referencje", "Referencje"),
               link("https://indoom.test/index.php?page=kontakt", "Kontakt")},
     .followed = {"https://indoom.test/index.php?page=kontakt",
                  "https://indoom.test/index.php?page=onas"}},
    {.name = "PolishOnePagerWithAContactPage",
     .page = "https://studio.test/",
     .links = {link("https://studio.test/#portfolio", "Portfolio"),
               link("https://studio.test/#services", "Usługi"),
               link("https://studio.test/blog", "Blog"),
               link("https://studio.test/pricing", "Cennik"),
               link("https://studio.test/contact", "Kontakt")},
     .followed = {"https://studio.test/contact"}},
    {.name = "PortugueseButtonLink",
     .page = "https://seguranca.test/index.php",
     .links = {link("https://seguranca.test/contato.php", "Contato")},
     .followed = {"https://seguranca.test/contato.php"}},
    {.name = "DutchPractice",
     .page = "https://huisarts.test/index.php",
     .links = {link("https://huisarts.test/index.php", "Home"),
               link("https://huisarts.test/about.php", "Over Ons"),
               link("https://huisarts.test/services.php", "Diensten"),
               link("https://huisarts.test/contact.php", "Contact")},
     .followed = {"https://huisarts.test/contact.php", "https://huisarts.test/about.php"}},
};

class RankTest : public testing::TestWithParam<RankCase> {};

TEST_P(RankTest, FollowsTheRightLinksInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(rankContactLinks(c.page, c.links), c.followed);
}

INSTANTIATE_TEST_SUITE_P(Pages, RankTest, testing::ValuesIn(kRankCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(RealMenus, RankTest, testing::ValuesIn(kRealMenus),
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

// Links made of pieces that matter to the ranking, and random bytes between them: whatever
// they are, what comes back is at most three pages of the site, each once, without a
// fragment, each one of the links; and folded text is well-formed.
TEST(RankFuzzTest, KeepsItsPromisesOnAnyLinks) {
    const char* starts[] = {"http://www.acme.de",  "https://acme.de",
                            "http://acme.de:8080", "http://other.de",
                            "HTTP://ACME.DE",      "http://192.0.2.1",
                            "mailto:x@acme.de",    "javascript:",
                            "http://acme.de%",     "",
                            "//acme.de",           "http://xn--mnchen-3ya.de",
                            "http://acme.co.uk"};
    const char* pieces[] = {
        "/kontakt", "/Impressum", "#x", "?page=contact",  ".pdf",      "%C3%BC",
        "%",        "%00",        "/",  "お問い合わせ",   "über uns",  "\xff\xfe",
        "\xe3\x81", " ",          "\t", "Ｃｏｎｔａｃｔ", "e\xcc\x81", "İ",
        "contact",  "about"};
    std::mt19937 random(12345);
    auto pick = [&](auto& list) { return std::string(list[random() % std::size(list)]); };
    auto noise = [&] {
        std::string text;
        for (int n = random() % 6; n > 0; --n) {
            if (random() % 3 == 0)
                text += static_cast<char>(random() % 256);
            else
                text += pick(pieces);
        }
        return text;
    };
    int followed = 0;
    for (int round = 0; round < 10000; ++round) {
        const std::string pageUrl = pick(starts) + noise();
        std::vector<PageLink> links;
        for (int n = random() % 8; n > 0; --n)
            links.push_back({.href = pick(starts) + noise(),
                             .text = noise(),
                             .title = noise(),
                             .ariaLabel = noise(),
                             .imageAlt = noise()});
        const auto ranked = rankContactLinks(pageUrl, links);
        followed += !ranked.empty();
        SCOPED_TRACE(pageUrl);
        EXPECT_LE(ranked.size(), kMaxContactPages);
        EXPECT_EQ(std::set<std::string>(ranked.begin(), ranked.end()).size(), ranked.size());
        for (const auto& r : ranked) {
            EXPECT_EQ(r.find('#'), std::string::npos) << r;
            EXPECT_TRUE(sameSite(pageUrl, r)) << r;
            bool isALink = false;
            for (const auto& l : links) isALink = isALink || l.href.substr(0, r.size()) == r;
            EXPECT_TRUE(isALink) << r;
        }
        for (const auto& l : links) {
            const std::string folded = foldLinkText(l.text);
            ASSERT_TRUE(
                g_utf8_validate(folded.data(), static_cast<gssize>(folded.size()), nullptr));
            EXPECT_EQ(folded.front(), ' ');
            EXPECT_EQ(folded.back(), ' ');
            EXPECT_EQ(folded.find("  "), std::string::npos);
        }
    }
    // The pieces make links worth following often enough for the promises to be tried.
    EXPECT_GT(followed, 150);
}

}  // namespace
}  // namespace nuvra
