/*
 * Makes a self-signed certificate with openssl, then serves one fixed page over HTTPS from a loop
 * on its own thread. The first step that fails leaves its reason in the error text and the address
 * empty. The address is set only once the server listens, so a non-empty address is the sign of
 * success.
 */
#include "tests/support/tls_server.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>

#include "common/glib_ptr.h"
#include "tests/support/loop_thread.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace nuvra::test {

struct TlsServerState {
    TempDir dir{"nuvra-tls-"};
    std::string error;
    std::string url;
    // Made and ended on the loop's thread.
    GPtr<SoupServer> server;
    // Declared last and so destroyed first, while the server and strings that its functions use
    // still exist.
    LoopThread loop;

    // On the server's thread: listens, and says whether it does.
    bool listen(GTlsCertificate* certificate) {
        server.reset(
            SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate, nullptr)));
        // A null path makes this the handler for every address, so any request gets the same page.
        soup_server_add_handler(
            server.get(), nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
                // SOUP_MEMORY_STATIC makes libsoup keep the pointer instead of copying, so the
                // body must outlive every response. The length leaves out the terminating zero.
                static const char body[] = "<html><body><p>tls@untrusted.test</p></body></html>";
                soup_server_message_set_status(msg, 200, nullptr);
                soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, body,
                                                 sizeof body - 1);
            },
            nullptr, nullptr);
        GError* failure = nullptr;
        // Port 0 lets the system choose, so the address can be built only after listening, from
        // the port the server reports.
        if (soup_server_listen_local(server.get(), 0,
                                     static_cast<SoupServerListenOptions>(
                                         SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
                                     &failure)) {
            GSList* uris = soup_server_get_uris(server.get());
            if (uris)
                url = "https://127.0.0.1:" +
                      std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/";
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        } else {
            error = failure->message;
        }
        GErrorPtr owned(failure);
        return !url.empty();
    }
    void close() {
        // Stops listening and drops open connections before the reference is given up.
        if (server) soup_server_disconnect(server.get());
        server.reset();
    }
};

UntrustedTlsServer::UntrustedTlsServer() : state_(std::make_unique<TlsServerState>()) {
    auto& s = *state_;
    const std::string key = s.dir.file("key.pem");
    const std::string cert = s.dir.file("cert.pem");
    // With -nodes the key is not encrypted, so openssl asks for no passphrase and the file loads
    // without one.
    auto made = runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
                           std::chrono::seconds(30));
    if (!made.succeeded()) {
        s.error = "openssl could not make a certificate: " + made.err;
        return;
    }
    GError* failure = nullptr;
    GPtr<GTlsCertificate> certificate(
        g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &failure));
    // Frees the error on either way out; when no certificate came back it is set, and its message
    // is copied before that.
    GErrorPtr owned(failure);
    if (!certificate) {
        s.error = failure->message;
        return;
    }
    s.loop.start([&s, c = certificate.get()] { return s.listen(c); }, [&s] { s.close(); });
}

UntrustedTlsServer::~UntrustedTlsServer() {
    // Also reached when the constructor returned early, so stop is then called on a loop that was
    // never started.
    state_->loop.stop();
}

bool UntrustedTlsServer::ok() const {
    return !state_->url.empty();
}

const std::string& UntrustedTlsServer::error() const {
    return state_->error;
}

std::string UntrustedTlsServer::url() const {
    return state_->url;
}

}  // namespace nuvra::test
