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
        {"http://www.example.com/", "http", "http://www.example.com/"},
        {"HTTPS://Example.com/x", "https", "HTTPS://Example.com/x"},
        {"www.example.com/contact", "", "http://www.example.com/contact"},
        // A port is no scheme.
        {"example.com:8080/x", "", "http://example.com:8080/x"},
        {"localhost:1", "", "http://localhost:1"},
        {"mailto:info@example.com", "mailto", "mailto:info@example.com"},
        {"file:///etc/passwd", "file", "file:///etc/passwd"},
        {"about:blank", "about", "about:blank"},
        {"1http://x.com", "", "http://1http://x.com"},
        {"", "", "http://"},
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
        {"http://nuvra.example/", "nuvra.example", true},
        {"https://WWW.Nuvra.Example/nuvra.php", "www.nuvra.example", true},
        {"http://pagine.nuvra.example/x", "pagine.nuvra.example", true},
        {"http://evilnuvra.example/", "evilnuvra.example", false},
        {"http://nuvra.example.com/", "nuvra.example.com", false},
        {"ftp://nuvra.example/", "", false},
        {"not an address", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webHost(c.uri), c.host) << c.uri;
        EXPECT_EQ(isBuiltInHost(webHost(c.uri)), c.builtIn) << c.uri;
    }
}

}  // namespace
}  // namespace nuvra::address
