#include "common/uri.h"

#include "common/ascii.h"
#include "common/glib_ptr.h"

namespace nuvra {

bool isWebScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

std::string webHostOf(GUri* uri) {
    if (!uri) return {};
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (!scheme || !host) return {};
    if (!isWebScheme(asciiLower(scheme))) return {};
    return asciiLower(host);
}

std::string webHost(const char* address) {
    if (!address) return {};
    GUriPtr parsed(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
    return webHostOf(parsed.get());
}

}  // namespace nuvra
