// "Contact pages" over the real browser: whole small sites on host names of their own, whose
// home pages give no address and link the pages that do.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/harvest.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDone[] = "Process complete: all errors have been listed";

std::string page(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
           "</body></html>";
}

// Pages by host and path. Every host name reaches the harness's server through its proxy;
// a page not given is a 404.
class Sites {
  public:
    explicit Sites(FixtureServer& server) : server_(server) {}

    void add(const std::string& host, const std::string& path, std::string body) {
        {
            std::lock_guard lock(mutex_);
            pages_[{host, path}] = std::move(body);
        }
        route(path);
    }
    // The path answers with this route on every host.
    void addRoute(const std::string& path, Route r) { server_.addRoute(path, std::move(r)); }

    // Requests for that host and path.
    int hits(const std::string& host, const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.host == host && r.path == path;
        return n;
    }

  private:
    void route(const std::string& path) {
        if (!routed_.emplace(path, true).second) return;
        server_.addRoute(path, [this, path](const Request& r, Reply& reply) {
            std::string body;
            {
                std::lock_guard lock(mutex_);
                auto it = pages_.find({r.host, path});
                if (it == pages_.end()) {
                    reply.send(Reply::full(404, "text/html", page("<p>Not found</p>")));
                    return;
                }
                body = it->second;
            }
            reply.send(Reply::full(200, "text/html; charset=utf-8", body));
        });
    }

    FixtureServer& server_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> pages_;
    std::map<std::string, bool> routed_;
};

struct SiteCase {
    const char* name;
    const char* host;
    // The home page's menu, in its order; the page the address is on, the address, and the
    // pages that are never to be loaded.
    const char* menu;
    const char* found;
    const char* address;
    std::vector<const char*> notLoaded;
};

std::ostream& operator<<(std::ostream& out, const SiteCase& c) {
    return out << c.name;
}

// In each, the page with the address is not the first link, and the pages before it in the
// menu hold an address too: only the ranking reads the right one first.
const SiteCase kSiteCases[] = {
    {.name = "GermanWordsAsText",
     .host = "www.baeckerei-sonne.test",
     .menu = "<a href=\"/\">Startseite</a> <a href=\"/brot\">Unser Brot</a> "
             "<a href=\"/ueber-uns\">Über uns</a> <a href=\"/kontakt\">Kontakt</a>",
     .found = "/kontakt",
     .address = "laden@baeckerei-sonne.test",
     .notLoaded = {"/brot", "/ueber-uns"}},
    {.name = "JapaneseWordsAsPicturesAlt",
     .host = "www.kobo-yamada.test",
     .menu = "<a href=\"/works/\"><img src=\"/w.gif\" alt=\"施工事例\"></a> "
             "<a href=\"/company/\"><img src=\"/c.gif\" alt=\"会社案内\"></a> "
             "<a href=\"/toiawase/\"><img src=\"/t.gif\" alt=\"お問い合わせ\"></a>",
     .found = "/toiawase/",
     .address = "info@kobo-yamada.test",
     .notLoaded = {"/works/", "/company/"}},
    {.name = "SpanishWordsOnlyInThePath",
     .host = "www.taller-ruiz.test",
     .menu = "<a href=\"/servicios\">Servicios</a> <a href=\"/nosotros\">Historia</a> "
             "<a href=\"/contacto/\"><span class=\"icono\"></span></a>",
     .found = "/contacto/",
     .address = "taller@taller-ruiz.test",
     .notLoaded = {"/servicios", "/nosotros"}},
};

class ContactPagesTest : public testing::TestWithParam<SiteCase> {};

void addSite(Sites& sites, const SiteCase& c) {
    const std::string host = c.host;
    sites.add(host, "/", page("<nav>" + std::string(c.menu) + "</nav><p>Willkommen!</p>"));
    // Every other page of the site has an address of its own.
    for (const char* path : c.notLoaded)
        sites.add(host, path, page(std::string("<p>wrong") + path + "@" + host + "</p>"));
    sites.add(host, c.found, page(std::string("<p>Mail: ") + c.address + "</p>"));
}

TEST_P(ContactPagesTest, ReadsTheRightPageFirstAndNamesIt) {
    const SiteCase& c = GetParam();
    Harness h;
    Sites sites(h.server);
    addSite(sites, c);
    const std::string home = std::string("http://") + c.host + "/";

    RunOptions options;
    options.contactPages = true;
    auto outcome = h.run({home}, options);
    EXPECT_EQ(outcome.results, (std::vector<std::string>{std::string(c.address) + " (http://" +
                                                         c.host + c.found + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    for (const char* path : c.notLoaded) EXPECT_EQ(sites.hits(c.host, path), 0) << path;

    // Unticked, the run is as it always was: the home page's miss line, nothing followed.
    auto plain = h.run({home}, true);
    EXPECT_EQ(plain.results, std::vector<std::string>{"No email found here (" + home + ")"})
        << plain.text();
    EXPECT_EQ(sites.hits(c.host, c.found), 1);
}

INSTANTIATE_TEST_SUITE_P(Sites, ContactPagesTest, testing::ValuesIn(kSiteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A "Contact" link to another site is never followed; the bare name and www. are one site.
TEST(ContactPagesSiteTest, FollowsOnlyTheSameSite) {
    Harness h;
    Sites sites(h.server);
    sites.add("www.rot-shop.test", "/",
              page("<a href=\"http://kontakt-portal.test/contact\">Contact</a> "
                   "<a href=\"http://rot-shop.test/impressum\">Impressum</a>"));
    sites.add("kontakt-portal.test", "/contact", page("<p>portal@kontakt-portal.test</p>"));
    sites.add("rot-shop.test", "/impressum", page("<p>inhaber@rot-shop.test</p>"));

    RunOptions options;
    options.contactPages = true;
    auto outcome = h.run({"http://www.rot-shop.test/"}, options);
    EXPECT_EQ(outcome.results,
              std::vector<std::string>{"inhaber@rot-shop.test (http://rot-shop.test/impressum)"})
        << outcome.text();
    EXPECT_EQ(sites.hits("kontakt-portal.test", "/contact"), 0);
}

// A menu that a script writes once the page has loaded; a link to a PDF; a contact page that
// redirects to another site; one that never answers, which costs its bound, then the next.
TEST(ContactPagesSiteTest, ScriptedMenuPdfRedirectAndSilentPage) {
    Harness h;
    Sites sites(h.server);
    const std::string host = "www.verein-blau.test";
    sites.add(host, "/", page(R"(<nav id="menu"></nav><script>
addEventListener('load', () => {
    document.getElementById('menu').innerHTML =
        '<a href="/kontakt.pdf">Kontakt (PDF)</a> <a href="/kontakt">Kontakt</a> ' +
        '<a href="/impressum">Impressum</a> <a href="/ueber-uns">Über uns</a>';
});
</script>)"));
    sites.add(host, "/kontakt.pdf", page("<p>pdf@verein-blau.test</p>"));
    h.server.addRoute("/kontakt", [](const Request&, Reply& reply) {
        reply.send(
            Reply::full(302, "text/html", "", "Location: http://fremd.test/kontakt-seite\r\n"));
    });
    sites.add("fremd.test", "/kontakt-seite", page("<p>fremd@fremd.test</p>"));
    h.server.addRoute("/impressum", [](const Request&, Reply& reply) { reply.hold(120s); });
    sites.add(host, "/ueber-uns", page("<p>vorstand@verein-blau.test</p>"));

    RunOptions options;
    options.contactPages = true;
    options.clockFactor = 4;  // the silent page's 30 s bound, in 7.5
    auto outcome = h.run({"http://" + host + "/"}, options);
    EXPECT_EQ(outcome.results,
              std::vector<std::string>{"vorstand@verein-blau.test (http://" + host + "/ueber-uns)"})
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
    EXPECT_EQ(sites.hits(host, "/kontakt.pdf"), 0);
    EXPECT_EQ(sites.hits("fremd.test", "/kontakt-seite"), 1) << "the redirect was not followed";
    EXPECT_GE(h.server.hits("/impressum"), 1);
}

// "Stop URLs" while a linked page loads: that page is read, then the run ends. With "List
// errors" and no address anywhere, the line's own miss line stands, once.
TEST(ContactPagesSiteTest, StopAndListErrors) {
    Harness h;
    Sites sites(h.server);
    const std::string host = "www.praxis-gruen.test";
    sites.add(host, "/",
              page("<a href=\"/kontakt\">Kontakt</a> <a href=\"/impressum\">Impressum</a> "
                   "<a href=\"/team\">Team</a>"));
    h.server.addRoute("/kontakt", [](const Request&, Reply& reply) {
        reply.hold(1500ms);
        reply.send(Reply::full(200, "text/html", page("<p>Rufen Sie uns an.</p>")));
    });
    sites.add(host, "/impressum", page("<p>Praxis Grün, Hauptstraße 1</p>"));
    sites.add(host, "/team", page("<p>Unser Team</p>"));
    const std::string home = "http://" + host + "/";
    const std::string next = "http://" + host + "/team";

    RunOptions options;
    options.contactPages = true;
    auto none = h.run({home}, options);
    EXPECT_EQ(none.results, std::vector<std::string>{"No email found here (" + home + ")"})
        << none.text();
    EXPECT_EQ(h.server.hits("/team"), 1);

    int navigations = 0;
    h.navigating = [&] {
        // The line's own page, then its first link.
        if (++navigations == 2) Harvest::requestStop();
    };
    auto stopped = h.run({home, next}, options);
    h.navigating = nullptr;
    EXPECT_EQ(stopped.results, std::vector<std::string>{"No email found here (" + home + ")"})
        << stopped.text();
    EXPECT_EQ(stopped.messages, std::vector<std::string>{kDone}) << stopped.text();
    EXPECT_EQ(h.server.hits("/kontakt"), 2) << "the page being read was not read";
    EXPECT_EQ(h.server.hits("/impressum"), 1) << "the run went on after the stop";
    EXPECT_EQ(h.server.hits("/team"), 1) << "the run went on to the next line";
}

}  // namespace
}  // namespace nuvra::test
