#include "common/uri.h"

#include "common/ascii.h"

namespace nuvra {

std::string webHostOf(GUri* uri) {
    if (!uri) return {};
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (!scheme || !host) return {};
    const std::string lowerScheme = asciiLower(scheme);
    if (lowerScheme != "http" && lowerScheme != "https") return {};
    return asciiLower(host);
}

}  // namespace nuvra
