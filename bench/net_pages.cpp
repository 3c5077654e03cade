/*
 * Makes a repeatable set of sites for a fixture server, along with the network conditions they are
 * loaded under. netLine() gives the address of a site's page, sitePage() writes markup that points
 * at many hosts, and addNetPages() registers the files by path, without the host. The paths and
 * counts in the markup therefore have to match those registered. The site number alone decides the
 * content: it seeds the generator, and its remainders choose which failing hosts, clip and kind of
 * address a site gets.
 */
#include "bench/net_pages.h"

#include <cstdint>
#include <sstream>

namespace nuvra::bench {
namespace {

using namespace std::chrono_literals;

// Hosts that fail, each in its own way.
constexpr char kRefusing[] = "refused-cdn.test";
constexpr char kSilent[] = "silent-ads.test";
constexpr char kSlowToFail[] = "gone-partner.test";

// The same page set on every run: a small generator of our own, whose numbers do not depend
// on the standard library's distributions.
class Numbers {
  public:
    // Unsigned arithmetic wraps at 32 bits, so equal seeds give equal sequences everywhere.
    // addNetPages() relies on this to draw a site's picture count a second time.
    explicit Numbers(int seed) : state_(std::uint32_t(seed) * 2654435761u + 12345u) {}
    // Gives 0 to n - 1 for a positive n. The low eight bits are dropped because in a generator of
    // this kind they repeat after very few steps.
    int below(int n) {
        state_ = state_ * 1664525u + 1013904223u;
        return int((state_ >> 8) % std::uint32_t(n));
    }

  private:
    std::uint32_t state_;
};

// n must not be negative, as the remainder is the index: site 5 is a "blog".
const char* kindOf(int n) {
    static const char* kinds[] = {"news", "shop", "blog"};
    return kinds[n % 3];
}

// Sites share four of these: 0, 4 and 8 all use cdn1.test.
std::string cdnOf(int n) {
    return "cdn" + std::to_string(n % 4 + 1) + ".test";
}

// Bytes of the given size; pictures, fonts and clips are never decoded to anything useful,
// only carried.
std::string filler(std::size_t size, char first) {
    std::string bytes(size, '\x5a');
    // An empty string has no first byte to set.
    if (size > 0) bytes[0] = first;
    return bytes;
}

// Takes 60 draws a paragraph from the caller's generator, so each call moves all later draws.
std::string article(Numbers& numbers, int paragraphs) {
    static const char* words[] = {"market", "city",   "council", "price", "season", "report",
                                  "order",  "street", "weather", "local", "review", "delivery"};
    std::string out;
    for (int p = 0; p < paragraphs; ++p) {
        out += "<p>";
        for (int w = 0; w < 60; ++w) {
            out += words[numbers.below(12)];
            out += ' ';
        }
        out += "</p>";
    }
    return out;
}

// The conditions overlap. Site 4 has two pictures on the refusing host, two on the slow-to-fail
// one and a clip; site 13 has two slow-to-fail pictures and the silent pixel.
std::string sitePage(int n, Numbers& numbers) {
    const std::string cdn = cdnOf(n), kind = kindOf(n), id = std::to_string(n);
    std::ostringstream out;
    out << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" << kind << " " << n
        << "</title>"
        << "<link rel=\"stylesheet\" href=\"http://static." << cdn << "/net/site" << id << ".css\">"
        << "<link rel=\"stylesheet\" href=\"http://fonts.typeface.test/net/fonts.css\">"
        << "<script src=\"http://code.jslib.test/net/lib.js\"></script>"
        << "<script src=\"http://static." << cdn << "/net/site" << id << ".js\"></script>"
        << "<script async src=\"http://www.metrics-tag.test/net/tag.js\"></script>";
    if (n % 4 == 3)
        out << "<script async src=\"http://static." << kRefusing << "/net/widget.js\"></script>";
    out << "</head><body><header><h1>" << kind << " " << n << "</h1><nav>";
    for (int i = 0; i < 20; ++i)
        out << "<a href=\"/net/section" << i << "\">Section " << i << "</a> ";
    out << "</nav></header><main>";
    // This must stay the first draw on the generator, since addNetPages() repeats it with a fresh
    // one to know how many pictures to register. Site 0 draws 12 and so has 24 pictures, numbered
    // 0 to 23.
    const int pictures = 12 + numbers.below(16);
    for (int j = 0; j < pictures; ++j) {
        out << "<figure><img src=\"http://img." << cdn << "/net/i" << id << "-" << j
            << ".jpg\" width=\"400\" height=\"300\" alt=\"picture " << j << "\"></figure>";
        if (j % 4 == 0) out << article(numbers, 2);
    }
    // The r, g and px pictures on the failing hosts have no page in addNetPages().
    if (n % 2 == 0)
        for (int j = 0; j < 2; ++j)
            out << "<img src=\"http://img." << kRefusing << "/net/r" << id << "-" << j << ".jpg\">";
    if (n % 3 == 1)
        for (int j = 0; j < 2; ++j)
            out << "<img src=\"http://cdn." << kSlowToFail << "/net/g" << id << "-" << j
                << ".jpg\">";
    if (n % 8 == 5)
        out << "<img src=\"http://pixel." << kSilent << "/net/px" << id
            << ".gif\" width=\"1\" height=\"1\">";
    // The same condition guards the poster and clip in addNetPages(); change both together.
    if (n % 4 == 0)
        out << "<video controls preload=\"auto\" poster=\"http://img." << cdn << "/net/poster" << id
            << ".jpg\" src=\"http://media.clipstore.test/net/v" << id << ".mp4\"></video>";
    out << "<iframe src=\"http://ads.adnet.test/net/ad" << id
        << "\" width=\"300\" height=\"250\"></iframe>";
    out << article(numbers, 4) << "</main><footer><p class=\"price\">Imprint</p>";
    // Half the sites write their address with their script once the document is parsed.
    if (n % 2 == 0)
        out << "<p>Contact: <a href=\"mailto:" << netAddress(n) << "\">" << netAddress(n)
            << "</a></p>";
    out << "</footer></body></html>";
    return out.str();
}

std::string siteScript(int n) {
    std::string script =
        "document.addEventListener('DOMContentLoaded', () => {"
        "  document.body.dataset.ready = '1';";
    if (n % 2 == 1)
        script +=
            "  document.querySelector('footer').insertAdjacentHTML('beforeend', '<p>' + "
            "['net" +
            std::to_string(n) + "', 'example.test'].join('@') + '</p>');";
    script += "});\n";
    // The bulk of a site's own script: code that only defines.
    while (script.size() < 30 * 1024)
        script += "function f" + std::to_string(script.size()) + "(a) { return a + 1; }\n";
    return script;
}

std::string adFrame(int n) {
    std::string out =
        "<!DOCTYPE html><html><body><script src=\"http://ads.adnet.test/net/ad.js\"></script>";
    // Three pictures, as many as addNetPages() registers for each frame.
    for (int k = 0; k < 3; ++k)
        out += "<img src=\"http://img.adnet-cdn.test/net/ad" + std::to_string(n) + "-" +
               std::to_string(k) + ".jpg\" width=\"300\" height=\"80\">";
    return out + "</body></html>";
}

// The filling is a comment in both JavaScript and CSS, so it suits either. Whole lines are added,
// so the result can run slightly past size; a longer text is returned unchanged.
std::string padded(std::string text, std::size_t size) {
    while (text.size() < size) text += "/* padding of a minified file */\n";
    return text;
}

}  // namespace

std::string netAddress(int n) {
    return "net" + std::to_string(n) + "@example.test";
}

std::string netLine(int n) {
    return "http://www." + std::string(kindOf(n)) + std::to_string(n) + ".test/net/p" +
           std::to_string(n);
}

// Call with the same count that bounds the numbers given to netLine(), as sites 0 to count - 1 are
// registered.
void addNetPages(test::FixtureServer& s, int count) {
    // Shared by every site, as the big libraries, font services and trackers are.
    s.addPage("/net/lib.js", padded("window.lib = {};\n", 90 * 1024), "text/javascript");
    s.addPage("/net/tag.js", padded("window.tag = 1;\n", 25 * 1024), "text/javascript");
    s.addPage("/net/widget.js", "window.widget = 1;", "text/javascript");
    s.addPage("/net/ad.js", padded("window.ad = 1;\n", 15 * 1024), "text/javascript");
    std::string fonts;
    for (int k = 1; k <= 3; ++k) {
        const std::string face = "Face" + std::to_string(k);
        fonts += "@font-face { font-family: " + face +
                 "; src: url(http://fonts.typeface-static.test/net/font" + std::to_string(k) +
                 ".woff2) format('woff2'); }\n";
        s.addPage("/net/font" + std::to_string(k) + ".woff2", filler(40 * 1024, 'w'), "font/woff2");
    }
    // Browsers fetch a web font when some text uses it, so each face is given a use; .price is the
    // footer line in sitePage().
    fonts += "body { font-family: Face1 } h1 { font-family: Face2 } .price { font-family: Face3 }";
    s.addPage("/net/fonts.css", fonts, "text/css");

    for (int n = 0; n < count; ++n) {
        Numbers numbers(n);
        const std::string id = std::to_string(n);
        s.addPage("/net/p" + id, sitePage(n, numbers));
        s.addPage("/net/site" + id + ".css",
                  padded("main { max-width: 60em } figure { margin: 0 }\n", 15 * 1024), "text/css");
        s.addPage("/net/site" + id + ".js", siteScript(n), "text/javascript");
        s.addPage("/net/ad" + id, adFrame(n));
        for (int k = 0; k < 3; ++k)
            s.addPage("/net/ad" + id + "-" + std::to_string(k) + ".jpg", filler(20 * 1024, '\xff'),
                      "image/jpeg");
        // As many pictures as sitePage() drew, of the sizes drawn here.
        Numbers again(n);
        // A separate seed keeps the sizes independent of the count. They run from 8 to 99 KB.
        Numbers sizes(n + 1000);
        const int pictures = 12 + again.below(16);
        for (int j = 0; j < pictures; ++j)
            s.addPage("/net/i" + id + "-" + std::to_string(j) + ".jpg",
                      filler(std::size_t(8 + sizes.below(92)) * 1024, '\xff'), "image/jpeg");
        if (n % 4 == 0) {
            s.addPage("/net/poster" + id + ".jpg", filler(60 * 1024, '\xff'), "image/jpeg");
            s.addPage("/net/v" + id + ".mp4", filler(1024 * 1024, '\0'), "video/mp4");
        }
    }
}

// Uses the same host constants as sitePage(), so the pages and the network agree on which hosts
// fail and how. At this rate the 1 MB clip is half a second's worth of bytes.
test::NetworkShape netShape() {
    return {.perConnection = 50ms,
            .perName = 150ms,
            .bytesPerSecond = 2 * 1024 * 1024,
            .refusing = {kRefusing},
            .silent = {kSilent},
            .slowToFail = {kSlowToFail},
            .slowFailure = 4s};
}

}  // namespace nuvra::bench
