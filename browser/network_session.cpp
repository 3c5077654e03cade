/*
 * Builds the ephemeral WebKit session and, in a separate call on a session already made, routes it
 * through a proxy.
 */
#include "browser/network_session.h"

#include <memory>
#include <string>

namespace nuvra {
namespace {

struct ProxySettingsFree {
    void operator()(WebKitNetworkProxySettings* s) const {
        if (s) webkit_network_proxy_settings_free(s);
    }
};

}  // namespace

GPtr<WebKitNetworkSession> makeNetworkSession() {
    GPtr<WebKitNetworkSession> session(webkit_network_session_new_ephemeral());
    webkit_network_session_set_tls_errors_policy(session.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    return session;
}

void useProxy(WebKitNetworkSession* session, std::string_view proxyUri) {
    // A string_view need not end in a null, and WebKit reads a C string.
    const std::string uri(proxyUri);
    // The null ends the list, which carries no length.
    const char* direct[] = {"127.0.0.1", "localhost", nullptr};
    std::unique_ptr<WebKitNetworkProxySettings, ProxySettingsFree> settings(
        webkit_network_proxy_settings_new(uri.c_str(), direct));
    // The session does not take ownership: our settings are freed on return.
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                              settings.get());
}

}  // namespace nuvra
