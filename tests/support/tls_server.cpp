#include "tests/support/tls_server.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/glib_ptr.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace nuvra::test {

struct TlsServerState {
    TempDir dir{"nuvra-tls-"};
    std::string error;
    std::string url;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;

    ~TlsServerState() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // On the server's thread: listens, says so, serves until the loop quits.
    void run(GTlsCertificate* certificate, std::promise<void>& listening) {
        // Held to the end, so that the quit posted from another thread always waits for it.
        g_main_context_acquire(context);
        g_main_context_push_thread_default(context);
        GPtr<SoupServer> server(
            SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate, nullptr)));
        soup_server_add_handler(
            server.get(), nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
                static const char body[] = "<html><body><p>tls@untrusted.test</p></body></html>";
                soup_server_message_set_status(msg, 200, nullptr);
                soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, body,
                                                 sizeof body - 1);
            },
            nullptr, nullptr);
        GError* failure = nullptr;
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
        listening.set_value();
        if (!url.empty()) g_main_loop_run(loop);
        soup_server_disconnect(server.get());
        server.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_release(context);
    }
};

UntrustedTlsServer::UntrustedTlsServer() : state_(std::make_unique<TlsServerState>()) {
    auto& s = *state_;
    const std::string key = s.dir.file("key.pem");
    const std::string cert = s.dir.file("cert.pem");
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
    GErrorPtr owned(failure);
    if (!certificate) {
        s.error = failure->message;
        return;
    }
    std::promise<void> listening;
    auto up = listening.get_future();
    s.thread = std::thread([&s, &listening, c = certificate.get()] { s.run(c, listening); });
    up.wait();
}

UntrustedTlsServer::~UntrustedTlsServer() {
    auto& s = *state_;
    if (!s.thread.joinable()) return;
    g_main_context_invoke(
        s.context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        s.loop);
    s.thread.join();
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
