/*
 * Puts the proxy and subresource choice into the browser before its first page, and builds the
 * addresses that the benchmarks feed to it.
 */
#include "bench/stage.h"

namespace nuvra::bench {

Stage::Stage(const test::ServerProcess* proxy, std::optional<Subresources> subresources) {
    if (subresources) wb.setSubresources(*subresources);
    if (proxy) wb.useProxy(proxy->proxyUri());
    // Comes last, so the home page already loads under both settings.
    loadHome();
}

const char* subresourcesName(Subresources kind) {
    switch (kind) {
        case Subresources::MarkupOnly:
            return "markup-only";
        case Subresources::MarkupOnlyWithoutStyles:
            return "markup-only-without-styles";
        case Subresources::All:
            break;
    }
    // Reached for All, and for a value outside the enumerators.
    return "all";
}

std::string localUrl(const test::ServerProcess& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
}

std::string shopLine(const test::ServerProcess& server, int host, int page) {
    return "http://www.shop" + std::to_string(host) + ".test:" + std::to_string(server.port()) +
           "/p" + std::to_string(page);
}

}  // namespace nuvra::bench
