// The real harvest run over real pages: each hostile page is followed by a canary page whose
// address must still be harvested.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/browser/harness.h"

extern char** environ;

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

constexpr char kCanaryPath[] = "/canary";
constexpr char kDone[] = "Process complete: all errors have been listed";

// "{base}" stands for the fixture's "http://127.0.0.1:PORT", "{port}" for its port,
// "{refused}" for a port that refuses connections, "{secret}" for a local file holding
// secret@file.test.
std::string expand(std::string text, const FixtureServer& server, const std::string& secret) {
    auto replace = [&](std::string_view key, const std::string& value) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    };
    replace("{base}", server.url(""));
    replace("{refused}", std::to_string(server.refusedPort()));
    replace("{port}", std::to_string(server.port()));
    replace("{secret}", secret);
    return text;
}

std::string page(std::string_view body) {
    return "<!DOCTYPE html><html><head><title>t</title></head><body>" + std::string(body) +
           "</body></html>";
}

void addHostilePages(FixtureServer& s) {
    s.addPage(kCanaryPath, page("<p>canary@fixture.test</p>"));
    s.addRoute("/endless-body", [](const Request&, Reply& reply) {
        reply.send(Reply::head(200, "text/html"));
        // Enough to be shown: WebKit waits for some bytes before it commits a page.
        reply.send("<html><body><p>partial@hang.test</p><!--" + std::string(4096, '.') + "-->");
        reply.hold(120s);
    });
    s.addPage("/hanging-image", page("<p>sub@hang.test</p><img src=\"/hang\">"));
    s.addRoute("/hang", [](const Request&, Reply& reply) { reply.hold(120s); });
    s.addPage("/dialogs",
              page("<script>"
                   "for (let i = 0; i < 30; i++) {"
                   "  alert('a' + i);"
                   "  if (confirm('c' + i))"
                   "    document.write('<p>' + ['confirmed', 'bad.test'].join('@') + '</p>');"
                   "  const p = prompt('p' + i, ['prompted', 'bad.test'].join('@'));"
                   "  if (p !== null) document.write('<p>' + p + '</p>');"
                   "}</script><p>dialog@ok.test</p>"));
    s.addPage("/beforeunload",
              page("<script>addEventListener('beforeunload', e => {"
                   " e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });"
                   "</script><p>unload@ok.test</p>"));
    s.addPage("/opener", page("<a id=l href=\"/popup\" target=\"_blank\">x</a><script>"
                              "const w = window.open('/popup', 'other');"
                              "document.write(w === null ? '<p>nopopup@ok.test</p>' : "
                              "'<p>' + ['popup', 'bad.test'].join('@') + '</p>');"
                              "document.getElementById('l').click();</script>"));
    s.addPage("/popup", page("<p>popup@bad.test</p>"));
    s.addRoute("/download", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", page("<p>download@bad.test</p>"),
                               "Content-Disposition: attachment; filename=\"x.html\"\r\n"));
    });
    s.addRoute("/binary", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "application/octet-stream", "binary@bad.test"));
    });
    s.addPage("/download-link",
              page("<p>link@ok.test</p><a id=d href=\"/binary\" download=\"x.bin\">x</a>"
                   "<script>document.getElementById('d').click()</script>"));
    s.addRoute("/auth", [](const Request&, Reply& reply) {
        reply.send(Reply::full(401, "text/html", page("<p>behind@auth.test</p>"),
                               "WWW-Authenticate: Basic realm=\"fixture\"\r\n"));
    });
    s.addRoute("/gone", [](const Request&, Reply& reply) {
        reply.send(Reply::full(404, "text/html", page("<p>notfound@error.test</p>")));
    });
    s.addPage("/refresh",
              "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/refresh\">"
              "</head><body><p>refresh@loop.test</p></body></html>");
    s.addPage("/busy", page("<p>before@loop.test</p><script>for (;;) {}</script>"));
    s.addPage("/crash", page("<p>gone@crash.test</p><img src=\"/kill\">"));
    s.addRoute("/kill", [](const Request&, Reply& reply) {
        killWebProcesses();
        reply.hold(5s);
    });
    s.addPage("/image.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\"><text y=\"20\">svg@bad.test</text></svg>",
              "image/svg+xml");
    s.addPage("/data.xml", "<?xml version=\"1.0\"?><root>xml@bad.test</root>", "text/xml");
    s.addPage("/no-body", page("<p>x</p><script>document.body.remove()</script>"));
    s.addRoute("/redirect", [](const Request&, Reply& reply) {
        reply.send(Reply::full(302, "text/html", "", "Location: /landing\r\n"));
    });
    s.addRoute("/redirect-data", [](const Request&, Reply& reply) {
        reply.send(
            Reply::full(302, "text/html", "", "Location: data:text/html,<p>data@bad.test</p>\r\n"));
    });
    s.addRoute("/redirect-file", [](const Request& r, Reply& reply) {
        reply.send(Reply::full(302, "text/html", "", "Location: file://" + r.query + "\r\n"));
    });
    s.addPage("/landing", page("<p>landed@redirect.test</p>"));
    // A page that takes memory in steps of 64 MB, up to 2 GB, while a held image keeps it
    // loading: a web process cap ends it long before; without one, the bound keeps the machine
    // safe and the page shows an address the run must not find.
    s.addPage("/hog", page("<img src=\"/hang\"><script>"
                           "const kept = [];"
                           "const step = () => {"
                           "  if (kept.length >= 32) {"
                           "    document.body.insertAdjacentHTML('beforeend',"
                           "      '<p>' + ['unbounded', 'hog.test'].join('@') + '</p>');"
                           "    return;"
                           "  }"
                           "  kept.push(new Uint8Array(64 << 20).fill(kept.length + 1));"
                           "  setTimeout(step, 20);"
                           "};"
                           "step();</script>"));
    s.addPage("/scripted",
              page("<script>document.write('<p>' + ['written', 'script.test'].join('@') + "
                   "'</p>');addEventListener('DOMContentLoaded', () => "
                   "document.body.insertAdjacentHTML('afterbegin', '<p>' + "
                   "['early', 'script.test'].join('@') + '</p>'));</script>"));
}

struct HostileCase {
    const char* name;
    const char* line;
    // The result lines before the canary's, and the messages before the completion message.
    std::vector<const char*> results;
    std::vector<const char*> messages;
    // Pages that wait for the run's bound get a faster clock.
    int clockFactor = 1;
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c) {
    return out << c.name;
}

const HostileCase kHostileCases[] = {
    {"BodyNeverFinishes",
     "{base}/endless-body",
     {"partial@hang.test ({base}/endless-body)"},
     {},
     4},
    {"SubresourceHangs", "{base}/hanging-image", {"sub@hang.test ({base}/hanging-image)"}, {}, 4},
    {"DialogsInALoop", "{base}/dialogs", {"dialog@ok.test ({base}/dialogs)"}, {}},
    {"BeforeUnload", "{base}/beforeunload", {"unload@ok.test ({base}/beforeunload)"}, {}},
    {"WindowOpen", "{base}/opener", {"nopopup@ok.test ({base}/opener)"}, {}},
    {"DownloadAttachment", "{base}/download", {"No email found here ({base}/download)"}, {}},
    {"DownloadUnknownType", "{base}/binary", {"No email found here ({base}/binary)"}, {}},
    {"DownloadLink", "{base}/download-link", {"link@ok.test ({base}/download-link)"}, {}},
    {"BasicAuth", "{base}/auth", {"behind@auth.test ({base}/auth)"}, {}},
    {"HttpErrorPage", "{base}/gone", {"notfound@error.test ({base}/gone)"}, {}},
    {"MetaRefreshLoop", "{base}/refresh", {"refresh@loop.test ({base}/refresh)"}, {}, 4},
    {"EndlessScript",
     "{base}/busy",
     {},
     {"code",
      "Exception class name = BrowserFailure\n"
      "Exception message = The page did not answer within 5 seconds"},
     4},
    {"WebProcessKilled",
     "{base}/crash",
     {},
     {"Exception class name = BrowserFailure\nException message = The web process crashed"}},
    {"SvgDocument",
     "{base}/image.svg",
     {},
     {"Exception class name = DocumentFailure\n"
      "Exception message = The document is not an HTML document"}},
    {"XmlDocument",
     "{base}/data.xml",
     {},
     {"Exception class name = DocumentFailure\n"
      "Exception message = The document is not an HTML document"}},
    {"HtmlWithoutBody", "{base}/no-body", {"No email found here ({base}/no-body)"}, {"code"}},
    {"Redirect", "{base}/redirect", {"landed@redirect.test ({base}/landing)"}, {}},
    {"RedirectToData", "{base}/redirect-data", {"No email found here ({base}/redirect-data)"}, {}},
    // WebKit itself ends the web process when a server sends it to a file: address, so the
    // guard reports the loss; nothing of the file is read.
    {"RedirectToFile",
     "{base}/redirect-file?{secret}",
     {},
     {"Exception class name = BrowserFailure\nException message = The web process crashed"}},
    {"MemoryWithoutEnd",
     "{base}/hog",
     {},
     {"Exception class name = BrowserFailure\n"
      "Exception message = The web process ran out of memory"}},
    {"AddressWrittenByScript", "{base}/scripted", {"early@script.test ({base}/scripted)"}, {}},
    {"RefusedPort",
     "http://127.0.0.1:{refused}/x",
     {"No email found here (http://127.0.0.1:{refused}/x)"},
     {}},
    // The fixture hangs up on a TLS greeting.
    {"TlsFailure",
     "https://127.0.0.1:{port}/x",
     {"No email found here (https://127.0.0.1:{port}/x)"},
     {}},
    {"UnknownHost",
     "http://nothing.invalid/page",
     {"No email found here (http://nothing.invalid/page)"},
     {}},
    // The line picker finds no file: address; what it finds instead goes to the fixture.
    {"FileAddressLine", "file://{secret}", {"No email found here (http://secret.html/)"}, {}},
};

class HostilePageTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePageTest, RunGoesOnToTheNextPage) {
    const HostileCase& c = GetParam();
    TempDir dir("nuvra-secret-");
    const std::string secret =
        dir.write("secret.html", "<html><body>secret@file.test</body></html>");

    Harness h;
    addHostilePages(h.server);
    auto outcome =
        h.run({expand(c.line, h.server, secret), h.server.url(kCanaryPath)}, true, c.clockFactor);

    std::vector<std::string> results;
    for (const char* r : c.results) results.push_back(expand(r, h.server, secret));
    results.push_back("canary@fixture.test (" + h.server.url(kCanaryPath) + ")");
    std::vector<std::string> messages(c.messages.begin(), c.messages.end());
    messages.push_back(kDone);
    EXPECT_EQ(outcome.results, results) << outcome.text();
    EXPECT_EQ(outcome.messages, messages) << outcome.text();

    // Nothing a page offered for download, and no local file, came through.
    EXPECT_EQ(h.server.hits("/popup"), 0);
    EXPECT_TRUE(filesHolding(g_get_home_dir(), "download@bad.test").empty());
    EXPECT_TRUE(filesHolding(g_get_home_dir(), "binary@bad.test").empty());
    for (const auto& r : outcome.results) EXPECT_EQ(r.find("secret@file.test"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageTest, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line forms of the sample list, served through the proxy so that no name is looked up.
TEST(SampleLinesTest, EveryFormIsLoadedAndReported) {
    struct Form {
        const char* line;
        const char* path;
        const char* address;
        const char* url;  // as the hit line reports it
    };
    const Form forms[] = {
        {"http://www.directory.test/listing-one/contatto (YES!)", "/listing-one/contatto",
         "one@directory.test", "http://www.directory.test/listing-one/contatto"},
        {"directory.test/listing-two/contatto (NO)", "/listing-two/contatto", "two@directory.test",
         "http://directory.test/listing-two/contatto"},
        {"http://www.other-directory.test/city/m%C3%A4rkte/shop/", "/city/m%C3%A4rkte/shop/",
         "three@other.test", "http://www.other-directory.test/city/m%C3%A4rkte/shop/"},
        {"http://third.test/architects/123/#architektur;originIndex=0;origin=/architekten/berlin",
         "/architects/123/", "four@third.test",
         "http://third.test/architects/123/#architektur;originIndex=0;origin=/architekten/berlin"},
        {"www.directory.test/listing-three/contatto (OK)", "/listing-three/contatto",
         "five@directory.test", "http://www.directory.test/listing-three/contatto"},
        {"http://www.company.test/", "/", "six@company.test", "http://www.company.test/"},
        {"http://www.company.test/contact.php", "/contact.php", "seven@company.test",
         "http://www.company.test/contact.php"},
        {"www.company.com", "/", "eight@company.test", "http://www.company.com/"},
    };
    Harness h;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (const auto& f : forms) {
        lines.emplace_back(f.line);
        expected.push_back(std::string(f.address) + " (" + f.url + ")");
    }
    // The two home pages share a path; the host tells them apart.
    h.server.addRoute("/", [](const Request& r, Reply& reply) {
        const char* address =
            r.host == "www.company.com" ? "eight@company.test" : "six@company.test";
        reply.send(Reply::full(200, "text/html", page(std::string("<p>") + address + "</p>")));
    });
    for (const auto& f : forms)
        if (std::string_view(f.path) != "/")
            h.server.addPage(f.path, page(std::string("<p>") + f.address + "</p>"));

    auto outcome = h.run(lines, false);
    EXPECT_EQ(outcome.results, expected) << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"Process complete: 8 emails found"});
}

// Starts this test program again to run one start of the store check.
int runStart(int phase, const std::filesystem::path& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& entry : makePrivateHome(root)) env.push_back(std::move(entry));
    env.push_back(std::string(kKeepHomeVariable) + "=1");
    env.push_back("NUVRA_TEST_START=" + std::to_string(phase));

    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=KeepsNothingTest.DISABLED_OneStart",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr char kCookieMarker[] = "cookie-marker-5e1c";
constexpr char kStorageMarker[] = "storage-marker-5e1c";
constexpr char kCachedMarker[] = "cached-marker-5e1c";

TEST(KeepsNothingTest, SecondStartSeesNothingOfTheFirst) {
    TempDir dir("nuvra-starts-");
    const std::filesystem::path& root = dir.path();
    EXPECT_EQ(runStart(1, root), 0);
    EXPECT_EQ(runStart(2, root), 0);
    for (const char* marker : {kCookieMarker, kStorageMarker, kCachedMarker}) {
        auto found = filesHolding(root, marker);
        EXPECT_TRUE(found.empty()) << marker << " is kept in " << found.front();
    }
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        EXPECT_EQ(name.find("webkit"), std::string::npos) << it->path();
    }
}

// One start of the program: stores a cookie, local storage and a cacheable script, and
// reports on the page whether any of them was there before.
TEST(KeepsNothingTest, DISABLED_OneStart) {
    const char* phaseText = g_getenv("NUVRA_TEST_START");
    if (!phaseText) GTEST_SKIP() << "started by SecondStartSeesNothingOfTheFirst";
    const int phase = std::atoi(phaseText);

    Harness h;
    // Whether the browser sent the cookie is known only here, so the page is told.
    h.server.addRoute("/store", [](const Request& r, Reply& reply) {
        const bool sent = r.header("Cookie").find(kCookieMarker) != std::string::npos;
        reply.send(Reply::full(
            200, "text/html",
            page(std::string("<script src=\"/cached.js\"></script><script>const seen = ") +
                 (sent ? "true" : "false") +
                 " || localStorage.getItem('keep') !== null;"
                 "localStorage.setItem('keep', '" +
                 kStorageMarker +
                 "');"
                 "document.write('<p>' + [seen ? 'kept' : 'fresh', 'start.test'].join('@'));"
                 "</script>"),
            std::string("Set-Cookie: keep=") + kCookieMarker + "; Max-Age=86400; Path=/\r\n"));
    });
    h.server.addRoute("/cached.js", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/javascript",
                               std::string("var cached = '") + kCachedMarker + "';",
                               "Cache-Control: public, max-age=86400\r\n"));
    });

    const std::string fresh = "fresh@start.test (http://store.test/store)";
    const std::string kept = "kept@start.test (http://store.test/store)";
    if (phase == 1) {
        // Within one start the page does see what it stored: the check can see it.
        auto outcome = h.run({"http://store.test/store", "http://store.test/store"});
        EXPECT_EQ(outcome.results, (std::vector<std::string>{fresh, kept})) << outcome.text();
    } else {
        auto outcome = h.run({"http://store.test/store"});
        EXPECT_EQ(outcome.results, std::vector<std::string>{fresh}) << outcome.text();
        EXPECT_EQ(h.server.hits("/cached.js"), 1);
    }
}

}  // namespace
}  // namespace nuvra::test

namespace nuvra::test {
namespace {

// Runs a program until it ends or the bound passes, then kills it; its exit status, or -1.
int runProgram(std::vector<std::string> args, std::chrono::milliseconds bound) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A TLS server with a certificate nobody vouches for, in a process of its own.
class UntrustedTlsServer {
  public:
    UntrustedTlsServer() : dir_("nuvra-tls-") {
        const std::string key = (dir_.path() / "key.pem").string();
        const std::string cert = (dir_.path() / "cert.pem").string();
        ok_ = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
                         30s) == 0;
        if (!ok_) return;
        port_ = freePort();
        std::vector<std::string> args = {"openssl", "s_server",
                                         "-quiet",  "-www",
                                         "-accept", "127.0.0.1:" + std::to_string(port_),
                                         "-cert",   cert,
                                         "-key",    key};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ok_ = posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
              waitForListener(10s);
    }
    ~UntrustedTlsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    UntrustedTlsServer(const UntrustedTlsServer&) = delete;
    UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

    bool ok() const { return ok_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    static int freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    bool waitForListener(std::chrono::milliseconds bound) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TempDir dir_;
    bool ok_ = false;
    int port_ = 0;
    pid_t pid_ = 0;
};

// A certificate error is a load that failed before the page: no prompt, a miss line.
TEST(TlsTest, UntrustedCertificateGivesAMissLine) {
    UntrustedTlsServer tls;
    ASSERT_TRUE(tls.ok()) << "openssl could not start a TLS server";
    Harness h;
    h.server.addPage(kCanaryPath, page("<p>canary@fixture.test</p>"));
    auto outcome = h.run({tls.url(), h.server.url(kCanaryPath)});
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{"No email found here (" + tls.url() + ")",
                                        "canary@fixture.test (" + h.server.url(kCanaryPath) + ")"}))
        << outcome.text();
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kDone}) << outcome.text();
}

}  // namespace
}  // namespace nuvra::test
