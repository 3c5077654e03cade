// The address rules on their own: which texts get a scheme, which hosts are built in.

#include "browser/address.h"

#include <gtest/gtest.h>

namespace nuvra::address {
namespace {

TEST(AddressTest, SchemeIsAddedOnlyWhereThereIsNone) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* loaded;
    };
    const Case cases[] = {
        {.text = "http://www.example.com/", .scheme = "http", .loaded = "http://www.example.com/"},
        {.text = "HTTPS://Example.com/x", .scheme = "https", .loaded = "HTTPS://Example.com/x"},
        {.text = "www.example.com/contact",
         .scheme = "",
         .loaded = "http://www.example.com/contact"},
        // A port is no scheme.
        {.text = "example.com:8080/x", .scheme = "", .loaded = "http://example.com:8080/x"},
        {.text = "localhost:1", .scheme = "", .loaded = "http://localhost:1"},
        {.text = "mailto:info@example.com",
         .scheme = "mailto",
         .loaded = "mailto:info@example.com"},
        {.text = "file:///etc/passwd", .scheme = "file", .loaded = "file:///etc/passwd"},
        {.text = "about:blank", .scheme = "about", .loaded = "about:blank"},
        {.text = "1http://x.com", .scheme = "", .loaded = "http://1http://x.com"},
        {.text = "", .scheme = "", .loaded = "http://"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schemeOf(c.text), c.scheme) << c.text;
        EXPECT_EQ(withScheme(c.text), c.loaded) << c.text;
    }
}

TEST(AddressTest, BuiltInHostsAreTheDomainAndItsSubdomains) {
    struct Case {
        const char* uri;
        const char* host;
        bool builtIn;
    };
    const Case cases[] = {
        {.uri = "http://nuvra.example/", .host = "nuvra.example", .builtIn = true},
        {.uri = "https://WWW.Nuvra.Example/nuvra.php",
         .host = "www.nuvra.example",
         .builtIn = true},
        {.uri = "http://pagine.nuvra.example/x", .host = "pagine.nuvra.example", .builtIn = true},
        {.uri = "http://evilnuvra.example/", .host = "evilnuvra.example", .builtIn = false},
        {.uri = "http://nuvra.example.com/", .host = "nuvra.example.com", .builtIn = false},
        {.uri = "ftp://nuvra.example/", .host = "", .builtIn = false},
        {.uri = "not an address", .host = "", .builtIn = false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webHost(c.uri), c.host) << c.uri;
        EXPECT_EQ(isBuiltInHost(webHost(c.uri)), c.builtIn) << c.uri;
    }
}

}  // namespace
}  // namespace nuvra::address
