/*
 * Classifies addresses by their text: schemeOf() finds the scheme that withScheme() tests before
 * prefixing, and isBuiltInAddress() passes the host from webHost() to a case-sensitive domain
 * check.
 */
#include "browser/address.h"

#include <glib.h>

#include "common/ascii.h"

namespace nuvra::address {

std::string schemeOf(std::string_view address) {
    if (address.empty() || !g_ascii_isalpha(address[0])) return {};
    for (std::size_t i = 1; i < address.size(); ++i) {
        char c = address[i];
        if (c == ':') {
            if (i + 1 < address.size() && g_ascii_isdigit(address[i + 1])) return {};
            return asciiLower(address.substr(0, i));
        }
        // A slash before any colon ends the search, so "a/b:c" has no scheme.
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

bool isShownInBrowser(std::string_view scheme) {
    return isWebScheme(scheme) || scheme == "about" || scheme == "data" || scheme == "blob";
}

bool isAboutBlank(std::string_view address) {
    // The whole text must match: "about:blank#x" does not.
    return asciiLower(address) == "about:blank";
}

bool isBuiltInHost(std::string_view host) {
    std::string_view domain = kBuiltInDomain;
    if (host == domain) return true;
    // The size test keeps the index below from wrapping; the dot test rejects "notnuvra.example",
    // where index 16 - 13 - 1 = 2 holds 't'.
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

bool isBuiltInAddress(const char* address) {
    return isBuiltInHost(webHost(address));
}

std::string withScheme(std::string_view text) {
    if (!schemeOf(text).empty()) return std::string(text);
    return "http://" + std::string(text);
}

}  // namespace nuvra::address
