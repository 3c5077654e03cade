/*
 * Builds HTML as strings and server replies as routes, then registers a set of both on a fixture
 * server. Most page builders put their markup through page(); the others write a whole document
 * themselves. The route makers return closures that own what they send, so the caller's arguments
 * may go once they return. addHostilePages() joins both kinds under fixed paths, and several of
 * its pages ask for another of those paths, so a path and its users must change together.
 */
#include "tests/support/pages.h"

#include <zlib.h>

#include <sstream>

#include "tests/support/processes.h"
#include "tests/support/webkit_helpers.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

// The address as a script makes it, so that it is not in the markup before the script runs.
std::string scriptAddress(std::string_view address) {
    // The address needs an '@': without one, npos + 1 wraps to 0 and both halves would be the
    // whole text. The halves go into single-quoted literals unescaped, so they must hold no quote
    // or backslash.
    const auto at = address.find('@');
    return "['" + std::string(address.substr(0, at)) + "', '" +
           std::string(address.substr(at + 1)) + "'].join('@')";
}

}  // namespace

std::string page(std::string_view body) {
    return "<!DOCTYPE html><html><head><title>t</title></head><body>" + std::string(body) +
           "</body></html>";
}

std::string shopPage(int n) {
    std::ostringstream out;
    out << "<!DOCTYPE html><html><head><title>Shop " << n << "</title><style>"
        << "body{font-family:sans-serif;margin:2em}.item{padding:4px;border-bottom:1px solid #ccc}"
        << "</style></head><body><h1>Shop " << n << "</h1><ul>";
    // The links wrap at 300: with n = 299 the first row points to /p299 and the second to /p0.
    for (int i = 0; i < 60; ++i)
        out << "<li class=\"item\"><a href=\"/p" << (n + i) % 300 << "\">Dish " << i
            << "</a> fresh pasta, wine and a table on the terrace</li>";
    // The script stands after the list, so it counts all 60 rows: the title of page 7 turns from
    // "Shop 7" into "Shop 7 (60)".
    out << "</ul><p>Contact: shop" << n << "@example.test</p>"
        << "<script>document.title += ' (' + document.querySelectorAll('li').length + ')';"
        << "</script></body></html>";
    return out.str();
}

std::string canaryPage() {
    return page(std::string("<p>") + kCanaryAddress + "</p>");
}

Route held(std::chrono::milliseconds bound) {
    return [bound](const Request&, Reply& reply) { reply.hold(bound); };
}

Route endlessBody(std::string paragraph) {
    return [paragraph = std::move(paragraph)](const Request&, Reply& reply) {
        reply.send(Reply::head(200, "text/html"));
        // Enough to be shown: WebKit waits for some bytes before it commits a page.
        reply.send("<html><body><p>" + paragraph + "</p><!--" + std::string(4096, '.') + "-->");
        reply.hold(120s);
    };
}

std::string dialogsPage(std::string_view address) {
    return page(
        "<script>"
        "for (let i = 0; i < 30; i++) {"
        "  alert('a' + i);"
        "  if (confirm('c' + i))"
        "    document.write('<p>' + ['confirmed', 'bad.test'].join('@') + '</p>');"
        "  const p = prompt('p' + i, ['prompted', 'bad.test'].join('@'));"
        "  if (p !== null) document.write('<p>' + p + '</p>');"
        "}</script><p>" +
        std::string(address) + "</p>");
}

Route attachment(std::string_view address) {
    return [body = page("<p>" + std::string(address) + "</p>")](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", body,
                               "Content-Disposition: attachment; filename=\"x.html\"\r\n"));
    };
}

Route redirectTo(std::string location) {
    return [location = std::move(location)](const Request&, Reply& reply) {
        // The location goes into the header line as it is, so it must hold no line break of its
        // own.
        reply.send(Reply::full(302, "text/html", "", "Location: " + location + "\r\n"));
    };
}

// The paragraph comes first, so the address is in the document before the script tries to leave.
// Three attempts fall during parsing: apt:, the click on the link, then mailto:. The link must
// precede the script, or getElementById() would find nothing to click.
std::string leavesForOtherProgramsPage(std::string_view address) {
    return page("<p>" + std::string(address) +
                "</p><a id=m href=\"mailto:a@b.example\">m</a>"
                "<script>location.href = 'apt:cowsay';"
                "document.getElementById('m').click();"
                "location.href = 'mailto:z@y.example';"
                "addEventListener('load', () => setTimeout(() => {"
                "location.href = 'mailto:late@y.example'; }, 1200));"
                "</script>");
}

// The address gets a row of its own after the counted ones: rows = 2 gives items 0 and 1, then a
// third row with the address.
std::string rowsPage(int rows, bool hidden, std::string_view address) {
    std::string body = hidden ? "<table hidden>" : "<table>";
    for (int i = 0; i < rows; ++i)
        body += "<tr><td>" + std::to_string(i) + "</td><td><a href=\"/item/" + std::to_string(i) +
                "\">Item</a></td><td>fresh pasta and wine</td></tr>";
    return page(body + "<tr><td>" + std::string(address) + "</td></tr></table>");
}

std::string divRowsPage(int rows, std::string_view address) {
    std::string body;
    // A row is 70 characters plus its number twice, so 76 fits a three-digit number exactly: 70 +
    // 2 * 3. For longer numbers it is a head start and the string grows on its own. rows must not
    // be negative, as the cast would make a huge size of it.
    body.reserve(static_cast<std::size_t>(rows) * 76);
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        body += "<div class=\"row\"><a href=\"/item/" + n + "\">Item " + n +
                "</a> fresh pasta and wine</div>";
    }
    return page(body + "<div>" + std::string(address) + "</div>");
}

std::string sizedRowsPage(std::size_t bytes) {
    std::string out = "<!DOCTYPE html><html><head><title>Rows</title></head><body><table hidden>";
    // The size is checked before a row is added, so the rows pass `bytes` by less than one row,
    // and the closing markup comes on top. If `bytes` is no more than the opening markup, there
    // are no rows, just the address.
    for (int i = 0; out.size() < bytes; ++i)
        out += "<tr><td>" + std::to_string(i) + "</td><td><a href=\"/item/" + std::to_string(i) +
               "\">Item</a></td><td>fresh pasta, wine and a table on the terrace</td></tr>";
    return out + "</table><p>rows@example.test</p></body></html>";
}

std::string listPage(int items, std::string_view address) {
    std::string body = "<ul>";
    for (int k = 0; k < items; ++k)
        body += "<li class=\"row\">Item " + std::to_string(k) +
                ": fresh pasta, wine and a table on the terrace</li>";
    return page(body + "</ul><p>Contact: " + std::string(address) + "</p>");
}

std::string textPage(std::size_t bytes) {
    // `bytes` counts the run of letters alone. The space before the address is needed: without it
    // the run would become part of the address.
    return "<!DOCTYPE html><html><body><p>" + std::string(bytes, 'a') +
           " text@example.test</p></body></html>";
}

const std::string& gzipBomb() {
    static const std::string bytes = [] {
        // Zeroed, so zlib takes its default allocators. In the call below, 15 is the largest
        // window and the added 16 asks for a gzip header and trailer instead of zlib's own.
        z_stream z{};
        // Run-length matching: the fastest way to squeeze one repeated letter.
        deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_RLE);
        // Fed 300 times below: 300 * 1,048,576 = 314,572,800 letters go through without being in
        // memory together.
        const std::string run(1 << 20, 'a');
        std::string out;
        // Compresses one piece and appends what comes out. A full buffer means deflate may have
        // more to give, so it is called again until it leaves room; by then the input is used up
        // too, and `in` may go.
        auto feed = [&](const std::string& in, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            z.avail_in = static_cast<uInt>(in.size());
            char buffer[1 << 16];
            do {
                z.next_out = reinterpret_cast<Bytef*>(buffer);
                z.avail_out = sizeof buffer;
                deflate(&z, flush);
                out.append(buffer, sizeof buffer - z.avail_out);
            } while (z.avail_out == 0);
        };
        feed("<!DOCTYPE html><html><body><p>", Z_NO_FLUSH);
        for (int i = 0; i < 300; ++i) feed(run, Z_NO_FLUSH);
        // Z_FINISH belongs to the last piece alone: it flushes what deflate still holds and writes
        // the gzip trailer.
        feed(" bomb@gzip.test</p></body></html>", Z_FINISH);
        deflateEnd(&z);
        return out;
    }();
    return bytes;
}

// The amount is rounded up to whole 64 MB arrays: for 100 the script sees 0, 64 and then 128 >=
// 100, and stops with two. `kept` refers to each array, so none can be collected. The timer gives
// the thread back to the page between steps. The held script is async: it does not stop the
// parser, but the load event waits for it.
std::string steppingHogPage(int megabytes, bool holds, std::string_view doneAddress) {
    const std::string done = doneAddress.empty()
                                 ? ""
                                 : "    document.body.insertAdjacentHTML('beforeend',"
                                   "      '<p>' + " +
                                       scriptAddress(doneAddress) + " + '</p>');";
    return page(std::string(holds ? "<script async src=\"/hang\"></script>" : "") +
                "<script>"
                "const kept = [];"
                "const step = () => {"
                "  if (kept.length * 64 >= " +
                std::to_string(megabytes) + ") {" + done +
                "    return;"
                "  }"
                "  kept.push(new Uint8Array(64 << 20).fill(kept.length + 1));"
                "  setTimeout(step, 20);"
                "};"
                "step();</script>");
}

// The loop runs while the page is being parsed, so nothing after it is parsed and no timer fires
// until it ends. With 4096 rounds of 1 << 20 bytes it keeps 4 GB. The parentheses around the
// choice are needed, since + binds tighter than ?:.
std::string loopingHogPage(int megabytes, std::string_view doneAddress) {
    return page(
        "<script>"
        "const keep = [];"
        "for (let i = 0; i < " +
        std::to_string(megabytes) +
        "; i++)"
        "  keep.push(new Uint8Array(1 << 20).fill(i));" +
        (doneAddress.empty() ? std::string()
                             : "document.write('<p>' + " + scriptAddress(doneAddress) + ");") +
        "</script>");
}

// Small pages are built here, at registration; the large bodies are built inside their handlers,
// so setting up the server does not pay for them.
void addHostilePages(FixtureServer& s) {
    s.addPage(kCanaryPath, canaryPage());
    s.addRoute("/endless-body", endlessBody("partial@hang.test"));
    // The async script lets the parser go on to the end, but the load event waits for /hang, up to
    // 120 s.
    s.addPage("/hanging-script", page("<p>sub@hang.test</p><script async src=\"/hang\"></script>"));
    s.addRoute("/hang", held(120s));
    s.addPage("/dialogs", dialogsPage("dialog@ok.test"));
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
    s.addRoute("/download", attachment("download@bad.test"));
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
    // The loop holds the parser, so the load event does not come, though the paragraph is already
    // in the document.
    s.addPage("/busy", page("<p>before@loop.test</p><script>for (;;) {}</script>"));
    // Here the loop starts from a timer set in the load handler, so the load event comes first and
    // the thread is held right after.
    s.addPage("/busy-after-load",
              page("<p>after@loop.test</p><script>addEventListener('load', () => "
                   "setTimeout(() => { for (;;) {} }, 0));</script>"));
    s.addPage("/crash", page("<p>gone@crash.test</p><script async src=\"/kill\"></script>"));
    // The kill runs in the server's handler, when the script of /crash is requested. That script
    // is still pending, so the page's load has not finished; the hold keeps it pending for up to 5
    // s more.
    s.addRoute("/kill", [](const Request&, Reply& reply) {
        killWebProcesses();
        reply.hold(5s);
    });
    s.addPage("/image.svg",
              "<svg xmlns=\"http://www.w3.org/2000/svg\"><text y=\"20\">svg@bad.test</text></svg>",
              "image/svg+xml");
    s.addPage("/data.xml", "<?xml version=\"1.0\"?><root>xml@bad.test</root>", "text/xml");
    s.addPage("/no-body", page("<p>x</p><script>document.body.remove()</script>"));
    s.addRoute("/redirect", redirectTo("/landing"));
    s.addRoute("/redirect-data", redirectTo("data:text/html,<p>data@bad.test</p>"));
    s.addRoute("/redirect-file", [](const Request& r, Reply& reply) {
        reply.send(Reply::full(302, "text/html", "", "Location: file://" + r.query + "\r\n"));
    });
    s.addPage("/print", page("<script>print()</script><p>printed@ok.test</p>"));
    s.addPage("/print-on-load",
              "<html><body onload=\"print()\"><p>onload@print.test</p></body></html>");
    s.addRoute("/redirect-loop", redirectTo("/redirect-loop"));
    // Addresses another program would open: the page stays and is read.
    s.addPage("/mailto", page("<p>stay@scheme.test</p><script>location.href = 'mailto:' + "
                              "['someone', 'bad.test'].join('@');</script>"));
    s.addPage("/other-schemes",
              page("<p>other@scheme.test</p><iframe src=\"nuvra-probe:frame\"></iframe>"
                   "<a id=a href=\"apt:nuvra-probe\">apt</a><script>"
                   "document.getElementById('a').click();"
                   "setTimeout(() => { location.href = 'nuvra-probe:page'; }, 100);</script>"));
    s.addRoute("/download-held", [](const Request&, Reply& reply) {
        // Announces 100,000,000 bytes but sends 65,536 and holds, so the download stays
        // unfinished.
        reply.send(Reply::head(200, "application/zip",
                               "Content-Length: 100000000\r\n"
                               "Content-Disposition: attachment; filename=\"x.zip\"\r\n"));
        reply.send(std::string(65536, 'z'));
        reply.hold(20s);
    });
    s.addPage("/landing", page("<p>landed@redirect.test</p>"));
    s.addRoute("/rows", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", rowsPage(250000, true, "last@rows.test")));
    });
    s.addRoute("/visible-rows", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", divRowsPage(250000, "last@rows.test")));
    });
    s.addRoute("/table-rows", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", rowsPage(250000, false, "last@rows.test")));
    });
    s.addRoute("/trickle", [](const Request&, Reply& reply) {
        // The first 60 bytes, the address among them, then one byte a second.
        std::string start = "<html><body><p>trickle@slow.test</p>";
        // The markup is 36 characters, so this adds 24 spaces. A longer text would be cut at 60,
        // so the address must end before that.
        start.resize(60, ' ');
        // A failed send ends the handler at once, here and in the loop. Otherwise it goes on for
        // 120 rounds of a second, two minutes.
        if (!reply.send(Reply::head(200, "text/html")) || !reply.send(start)) return;
        for (int i = 0; i < 120; ++i) {
            reply.hold(1s);
            if (!reply.send(" ")) return;
        }
    });
    // replaceState() changes the page's address without a request, so the long query is not sent
    // to the server by this step.
    s.addPage("/long-url", page("<p>long@url.test</p><script>history.replaceState(null, '', "
                                "'/long-url?' + 'a'.repeat(" +
                                std::to_string(kLongQuery) + "))</script>"));
    s.addRoute("/gzip-bomb", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", gzipBomb(), "Content-Encoding: gzip\r\n"));
    });
    // Nested by script: the parser itself stops nesting at a few hundred levels.
    s.addPage("/deep", page("<script>let e = document.body;"
                            "for (let i = 0; i < 200000; i++)"
                            "  e = e.appendChild(document.createElement('div'));"
                            "e.textContent = ['deep', 'nest.test'].join('@');</script>"));
    // Up to 4 GB while a held script keeps it loading: the web process's cap ends it long
    // before; without one, the bound keeps the machine safe and the page shows an address
    // the run must not find.
    s.addPage("/hog", steppingHogPage(4096, true, "unbounded@hog.test"));
    // What real pages hold before their address: image names, a bundle's path, a tracker's
    // key in a script's JSON, a form's example text and a word cut at a letter outside ASCII.
    s.addPage("/junk-first",
              page("<script>const at = '@';"
                   "document.write('<img src=\"logo' + at + '2x.png\" srcset=\"logo' + at +"
                   " '3x.webp 3x, hero' + at + '2x.avif 2x\">');"
                   "document.write('<script type=\"application/json\">{\"dsn\":\"https:' +"
                   " '\\\\u002F\\\\u002F589e' + at + 'sentry.io\\\\u002F1423575\"}<' + "
                   "'/script>');"
                   "document.write('<link href=\"/js/app' + at + '1.2.3.min.js\">');"
                   "document.write('<input placeholder=\"yourname' + at + 'example.com\">');"
                   "document.write('<p>k\\u00fcche' + at + 'junk.test</p>');"
                   "document.write('<p>service' + at + 'junk.test</p>');</script>"));
    // The same in one loop that never yields: WebKit's own check of the cap runs on the
    // thread this holds, so only our watcher can end it.
    s.addPage("/hog-loop", loopingHogPage(4096, "unbounded@loop.test"));
    // Addresses written for readers only: the plain search finds nothing on these pages.
    s.addPage("/written-at", page("<p>Impressum</p><p>E-Mail: kontakt (at) praxis-weber "
                                  "(dot) test</p>"));
    // The hex form, with the script that would decode it missing from the server.
    s.addPage("/hex-form",
              page("<form><input type=\"email\" placeholder=\"example@example.com\"></form>"
                   "<p>Mail: <a href=\"/cdn-cgi/l/email-protection\" class=\"__cf_email__\" "
                   "data-cfemail=\"375f524f775158455a1943524443\">[email&#160;protected]</a></p>"
                   "<script src=\"/cdn-cgi/scripts/email-decode.min.js\"></script>"));
    s.addPage("/scripted",
              page("<script>document.write('<p>' + ['written', 'script.test'].join('@') + "
                   "'</p>');addEventListener('DOMContentLoaded', () => "
                   "document.body.insertAdjacentHTML('afterbegin', '<p>' + "
                   "['early', 'script.test'].join('@') + '</p>'));</script>"));
}

}  // namespace nuvra::test
