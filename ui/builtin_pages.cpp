#include "ui/builtin_pages.h"

#include <gio/gio.h>
#include <glib.h>

#include <memory>
#include <string_view>

#include "browser/address.h"
#include "common/glib_ptr.h"
#include "common/uri.h"

// C linkage, because the resource accessor is a C function; with a mangled C++ name it would not
// link.
extern "C" GResource* nuvra_pages_get_resource();

namespace nuvra {
namespace {

// Ends in a slash because resource names are appended to it as they are.
constexpr const char* kResourcePrefix = "/example/nuvra/pages/";

struct Page {
    std::string_view host;
    // UTF-8 bytes are written as escapes. One literal below is split after \xA4 because the "c"
    // that follows is a hex digit and would be read as part of the escape.
    std::string_view path;  // Percent-decoded.
    // Relative to kResourcePrefix.
    const char* resource;
};

// Paths as the browser reports them once decoded; a fragment or a query does not matter.
constexpr Page kPages[] = {
    {"www.nuvra.example", "/nuvra.php", "home.html"},
    {"www.nuvra.example", "/nuvrahelp.php", "help.html"},
    {"www.pagine.nuvra.example", "/", "demo/pagine-index.html"},
    {"www.pagine.nuvra.example", "/trattoria-da-mario/contatto", "demo/trattoria-da-mario.html"},
    {"www.pagine.nuvra.example", "/pizzeria-vesuvio/contatto", "demo/pizzeria-vesuvio.html"},
    {"pagine.nuvra.example", "/gelateria-polare/contatto", "demo/gelateria-polare.html"},
    {"www.pagine.nuvra.example", "/gelateria-polare/contatto", "demo/gelateria-polare.html"},
    {"www.branchenbuch.nuvra.example",
     "/bayern/m\xC3\xBCnchen/b\xC3\xA4"
     "ckerei-huber/",
     "demo/baeckerei-huber.html"},
    {"architekten.nuvra.example", "/berlin/10117", "demo/planwerk-berlin.html"},
    {"www.pagine.nuvra.example", "/ferramenta-rossi/contatto", "demo/ferramenta-rossi.html"},
    {"www.studio-nord.nuvra.example", "/", "demo/studio-nord-home.html"},
    {"www.studio-nord.nuvra.example", "/contact", "demo/studio-nord-contact.html"},
    {"www.lumen-grafik.nuvra.example", "/contact.php", "demo/lumen-grafik-contact.html"},
    {"www.pagine.nuvra.example", "/hotel-miramare/contatto", "demo/hotel-miramare.html"},
    {"www.pagine.nuvra.example", "/libreria-del-porto/contatto", "demo/libreria-del-porto.html"},
};

// Returns a copy of the resource, or an empty string when there is none by that name; callers
// cannot tell that from an empty page.
std::string resourceText(const char* name) {
    std::string path = kResourcePrefix;
    path += name;
    GBytesPtr bytes(g_resource_lookup_data(nuvra_pages_get_resource(), path.c_str(),
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) return {};
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
}

// The demo pages share one style sheet. Each page stands on a host of its own, where no
// request reaches the bundle, so the sheet is written into the page as it is served.
constexpr std::string_view kDemoStyleLink = "<link rel=\"stylesheet\" href=\"demo.css\">";

std::string demoPage(const char* name) {
    std::string page = resourceText(name);
    const auto at = page.find(kDemoStyleLink);
    if (at != std::string::npos)
        page.replace(at, kDemoStyleLink.size(),
                     "<style>\n" + resourceText("demo/demo.css") + "</style>");
    return page;
}

}  // namespace

const std::vector<std::string>& initialUrlLines() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order matters, since the tests tell notes from addresses by position. The address
    // with a fragment is two adjacent literals without a comma between them, and so one line.
    static const std::vector<std::string> lines{
        "Add URLs here manually. Go CTRL+V...",
        "-- The format needs to be = http://www. or www.",
        "-- PRESS button PROCESS URLs to test right now!",
        "http://www.pagine.nuvra.example/trattoria-da-mario/contatto (YES!)",
        "http://www.pagine.nuvra.example/pizzeria-vesuvio/contatto (YES)",
        "pagine.nuvra.example/gelateria-polare/contatto (NO)",
        "http://www.branchenbuch.nuvra.example/bayern/m%C3%BCnchen/b%C3%A4ckerei-huber/",
        "http://architekten.nuvra.example/berlin/10117"
        "#architektur;originIndex=0;origin=/architekten/berlin",
        "www.pagine.nuvra.example/ferramenta-rossi/contatto (OK)",
        "http://www.studio-nord.nuvra.example/",
        "http://www.lumen-grafik.nuvra.example/contact.php",
        "http://www.pagine.nuvra.example/hotel-miramare/contatto (YES)",
        "http://www.pagine.nuvra.example/libreria-del-porto/contatto (YES)",
        "--Add one blank line ",
        "--End with a second blank line ",
        "--To give the spider time to close the last page",
        "www.example.com",
    };
    return lines;
}

std::optional<std::string> builtInPage(std::string_view url) {
    std::string text(url);
    // Parsed once, still encoded: the path is decoded below as a whole, and an escape that
    // is not one leaves it to the "not found" page, not to the network.
    GUriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    const std::string host = webHostOf(uri.get());
    if (!address::isBuiltInHost(host)) return std::nullopt;

    // A path that does not decode to UTF-8 is no page of ours.
    GChars decoded(g_uri_unescape_string(g_uri_get_path(uri.get()), nullptr));
    const char* path = decoded && *decoded.get() ? decoded.get() : "/";
    if (!decoded) return demoPage("demo/not-found.html");
    for (const auto& page : kPages) {
        if (page.host == host && page.path == path) return demoPage(page.resource);
    }
    return demoPage("demo/not-found.html");
}

}  // namespace nuvra
