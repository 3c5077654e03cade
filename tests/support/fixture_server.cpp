#include "tests/support/fixture_server.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/ascii.h"
#include "common/glib_ptr.h"
#include "tests/support/loop_thread.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

GPtr<GSocketAddress> loopback(std::uint16_t port) {
    GPtr<GInetAddress> host(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    return GPtr<GSocketAddress>(g_inet_socket_address_new(host.get(), port));
}

std::uint16_t portOf(GSocket* socket) {
    GPtr<GSocketAddress> address(g_socket_get_local_address(socket, nullptr));
    return address ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get())) : 0;
}

// A TCP socket on 127.0.0.1, listening or only bound. Port 0 picks a free port; a listener's
// port may be opened again while its old connections still linger in TIME_WAIT.
GPtr<GSocket> loopbackSocket(std::uint16_t port, bool listening) {
    GPtr<GSocket> socket(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    if (!socket) return nullptr;
    if (!g_socket_bind(socket.get(), loopback(port).get(), listening, nullptr)) return nullptr;
    if (listening) {
        g_socket_set_listen_backlog(socket.get(), 64);
        if (!g_socket_listen(socket.get(), nullptr)) return nullptr;
    }
    return socket;
}

// A path with its escapes decoded, as SoupServer hands it over; as it is when it holds an
// escape that cannot be decoded.
std::string decoded(std::string_view path) {
    GChars out(g_uri_unescape_segment(path.data(), path.data() + path.size(), nullptr));
    return out ? std::string(out.get()) : std::string(path);
}

// "Name: value\r\n" lines into their pairs.
std::vector<std::pair<std::string, std::string>> headerLines(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
        out.emplace_back(line.substr(0, colon), value);
    }
    return out;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    const std::string wanted(name);
    for (const auto& [k, v] : headers)
        if (g_ascii_strcasecmp(k.c_str(), wanted.c_str()) == 0) return v;
    return {};
}

Response Reply::head(int status, std::string_view contentType, std::string_view extraHeaders) {
    return {.status = status,
            .contentType = std::string(contentType),
            .body = {},
            .extraHeaders = std::string(extraHeaders),
            .streamed = true};
}

Response Reply::full(int status, std::string_view contentType, std::string_view body,
                     std::string_view extraHeaders) {
    return {.status = status,
            .contentType = std::string(contentType),
            .body = std::string(body),
            .extraHeaders = std::string(extraHeaders)};
}

// One request that a route answers from its own thread. The message is touched only on the
// server's thread; `gone` is read by the route's thread under the server's mutex.
struct Exchange {
    SoupServerMessage* msg = nullptr;  // a reference of ours until the route is done
    bool gone = false;
    bool started = false;
    bool streamed = false;
    std::optional<std::uint64_t> promised;
    std::uint64_t sent = 0;
};

struct ServerState {
    // Owned by the server's thread, which alone touches them once it runs.
    GPtr<SoupServer> server;
    GPtr<GSocket> listener;
    GSourcePtr accepting;
    std::map<SoupServerMessage*, std::shared_ptr<Exchange>> exchanges;

    LoopThread loop;
    std::uint16_t port = 0;
    GPtr<GSocket> refused;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool closed = false;  // the listener, as the server's thread last left it
    std::map<std::string, Route> routes;
    std::map<std::string, Response> pages;
    std::vector<Request> requests;
    std::vector<std::thread> threads;  // handshakes and routes
    std::deque<std::function<void()>> tasks;
    NetworkShape shape;
    // When each name asked so far is known. A connection that comes while the name's first
    // lookup is still out waits for that lookup, as it would behind a real resolver.
    std::map<std::string, std::chrono::steady_clock::time_point> namesKnown;
    // When the shaped link has sent everything asked of it so far.
    std::chrono::steady_clock::time_point linkFree;

    // Runs `task` on the server's thread.
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        g_main_context_invoke(loop.context(), &ServerState::runTasks, this);
    }
    static gboolean runTasks(gpointer self) {
        auto& s = *static_cast<ServerState*>(self);
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(s.mutex);
                if (s.tasks.empty()) break;
                task = std::move(s.tasks.front());
                s.tasks.pop_front();
            }
            // A task that fails leaves its request to be hung up on; the others still run.
            withinCallback("the page server's task", task);
        }
        return G_SOURCE_REMOVE;
    }
    bool stopRequested() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
    // False once stopping: the thread is not started.
    bool spawn(std::function<void()> work) {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        threads.emplace_back(std::move(work));
        return true;
    }

    // Sleeps `d`, or less when the server stops; false when it does.
    bool sleep(std::chrono::steady_clock::duration d) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, d, [&] { return stopping; });
    }
    // Waits until the shaped link has carried `bytes` more, after all it carries already.
    bool carry(std::size_t bytes) {
        std::chrono::steady_clock::time_point until;
        {
            std::lock_guard lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            linkFree =
                std::max(linkFree, now) +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(double(bytes) / double(shape.bytesPerSecond)));
            until = linkFree;
        }
        return sleep(until - std::chrono::steady_clock::now());
    }
    // A fixed page through the shaped link, a piece at a time.
    void pace(Reply& reply, const Response& page) {
        constexpr std::size_t kPiece = 16 * 1024;
        Response head = Reply::head(
            page.status, page.contentType,
            page.extraHeaders + "Content-Length: " + std::to_string(page.body.size()) + "\r\n");
        if (!reply.send(head)) return;
        for (std::size_t at = 0; at < page.body.size(); at += kPiece) {
            const std::string_view piece = std::string_view(page.body).substr(at, kPiece);
            if (!carry(piece.size()) || !reply.send(piece)) return;
        }
    }

    bool setUp();
    void tearDown();
    void setListening(bool on);
    static gboolean onIncoming(GSocket*, GIOCondition, gpointer self);
    void handshake(GPtr<GSocket> client);
    static void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                          gpointer self);
    void request(SoupServerMessage* msg);
    // A request that could not be taken in: ended at once, not left waiting.
    void refuse(SoupServerMessage* msg);
    static void onDone(SoupServer*, SoupServerMessage* msg, gpointer self);
    void answer(const std::shared_ptr<Exchange>& ex, const Response& response);
    void answerMore(const std::shared_ptr<Exchange>& ex, std::string body);
    void finish(const std::shared_ptr<Exchange>& ex);
    void hangUp(Exchange& ex);
};

namespace {

void apply(SoupServerMessage* msg, const Response& r, Exchange* ex) {
    soup_server_message_set_status(msg, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : headerLines(r.extraHeaders)) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) {
            const auto length = std::stoull(value);
            soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
            if (ex) ex->promised = length;
        } else {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    // One request per connection: refusing connections then reaches the next request.
    soup_message_headers_replace(headers, "Connection", "close");
    if (!r.contentType.empty())
        soup_message_headers_set_content_type(headers, r.contentType.c_str(), nullptr);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (r.streamed) {
        if (!soup_message_headers_get_one(headers, "Content-Length"))
            soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_body_set_accumulate(body, FALSE);
        if (ex) ex->streamed = true;
    } else {
        soup_message_headers_set_content_length(headers, static_cast<goffset>(r.body.size()));
        soup_message_body_append(body, SOUP_MEMORY_COPY, r.body.data(), r.body.size());
        soup_message_body_complete(body);
    }
}

Request requestOf(SoupServerMessage* msg) {
    Request r;
    r.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    r.path = g_uri_get_path(uri);
    if (const char* query = g_uri_get_query(uri)) r.query = query;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) r.headers.emplace_back(name, value);
    std::string host = asciiLower(r.header("Host"));
    if (auto colon = host.rfind(':');
        colon != std::string::npos && host.find(']') == std::string::npos)
        host.erase(colon);
    r.host = host;
    return r;
}

class RouteReply : public Reply {
  public:
    RouteReply(ServerState& s, std::shared_ptr<Exchange> ex) : s_(s), ex_(std::move(ex)) {}

    bool send(const Response& response) override {
        if (!open()) return false;
        s_.post([&s = s_, ex = ex_, response] { s.answer(ex, response); });
        return true;
    }
    bool send(std::string_view body) override {
        if (!open()) return false;
        s_.post([&s = s_, ex = ex_, body = std::string(body)] { s.answerMore(ex, body); });
        return true;
    }
    void hold(std::chrono::milliseconds limit) override {
        std::unique_lock lock(s_.mutex);
        s_.changed.wait_for(lock, limit, [&] { return s_.stopping || ex_->gone; });
    }

  private:
    bool open() const {
        std::lock_guard lock(s_.mutex);
        return !s_.stopping && !ex_->gone;
    }
    ServerState& s_;
    std::shared_ptr<Exchange> ex_;
};

// Reads exactly `count` more bytes into `out`, a tenth of a second at a time so that a
// stopping server is seen.
bool receive(ServerState& s, GSocket* socket, std::string& out, std::size_t count,
             bool peek = false) {
    while (count > 0) {
        if (s.stopRequested()) return false;
        if (!g_socket_condition_timed_wait(socket, G_IO_IN, 100000, nullptr, nullptr)) continue;
        char chunk[512];
        GInputVector vector{chunk, std::min(count, sizeof chunk)};
        int flags = peek ? G_SOCKET_MSG_PEEK : G_SOCKET_MSG_NONE;
        GError* error = nullptr;
        const gssize n = g_socket_receive_message(socket, nullptr, &vector, 1, nullptr, nullptr,
                                                  &flags, nullptr, &error);
        GErrorPtr owned(error);
        if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) continue;
        if (n <= 0) return false;
        out.append(chunk, static_cast<std::size_t>(n));
        if (peek) return true;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(GSocket* socket, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!g_socket_condition_timed_wait(socket, G_IO_OUT, 1000000, nullptr, nullptr))
            return false;
        GError* error = nullptr;
        const gssize n = g_socket_send(socket, bytes.data(), bytes.size(), nullptr, &error);
        GErrorPtr owned(error);
        if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The SOCKS5 greeting and CONNECT, after the version byte already in `b`. SoupServer speaks
// no SOCKS, and every host name of the tests must reach this one port without a name
// lookup, so this part is ours. False when the connection is to end here.
bool socksHandshake(ServerState& s, GSocket* socket, std::string& b) {
    if (!receive(s, socket, b, 1)) return false;
    const std::size_t methods = static_cast<unsigned char>(b[1]);
    if (!receive(s, socket, b, methods)) return false;
    if (!sendAll(socket, std::string("\x05\x00", 2))) return false;
    b.clear();
    if (!receive(s, socket, b, 5)) return false;
    if (b[1] != 0x01) return false;  // CONNECT only
    std::string host;
    switch (b[3]) {
        case 0x01:  // IPv4
            if (!receive(s, socket, b, 4 + 4 + 2 - 5)) return false;
            break;
        case 0x03: {  // a name
            const std::size_t len = static_cast<unsigned char>(b[4]);
            if (!receive(s, socket, b, len + 2)) return false;
            host = asciiLower(std::string_view(b).substr(5, len));
            break;
        }
        case 0x04:  // IPv6
            if (!receive(s, socket, b, 4 + 16 + 2 - 5)) return false;
            break;
        default:
            return false;
    }
    bool unknown = host.size() >= 8 && host.ends_with(".invalid");
    std::string reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    // The shaped network, read once under the lock.
    auto among = [&host](const std::vector<std::string>& hosts) {
        return std::any_of(hosts.begin(), hosts.end(), [&host](const std::string& h) {
            return host == h || (host.size() > h.size() && host.ends_with("." + h));
        });
    };
    std::chrono::milliseconds delay{0};
    bool refusing = false, silent = false;
    {
        std::lock_guard lock(s.mutex);
        const NetworkShape& shape = s.shape;
        delay = shape.perConnection;
        if (!host.empty()) {
            const auto now = std::chrono::steady_clock::now();
            const auto known = s.namesKnown.try_emplace(host, now + shape.perName).first->second;
            if (known > now) delay += std::chrono::ceil<std::chrono::milliseconds>(known - now);
        }
        if (!host.empty() && among(shape.slowToFail)) {
            delay = shape.slowFailure;
            unknown = true;
        }
        refusing = among(shape.refusing);
        silent = among(shape.silent);
    }
    if (delay.count() > 0 && !s.sleep(delay)) return false;
    if (unknown)
        reply[1] = 0x04;  // host unreachable
    else if (refusing)
        reply[1] = 0x05;  // connection refused
    if (!sendAll(socket, reply) || unknown || refusing) return false;
    if (silent) {
        // Whatever comes is read and never answered, until the client gives up.
        std::string ignored;
        while (receive(s, socket, ignored, 1)) ignored.clear();
        return false;
    }
    return true;
}

}  // namespace

bool ServerState::setUp() {
    server.reset(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(server.get(), nullptr, &ServerState::onRequest, this, nullptr);
    g_signal_connect(server.get(), "request-finished", G_CALLBACK(&ServerState::onDone), this);
    g_signal_connect(server.get(), "request-aborted", G_CALLBACK(&ServerState::onDone), this);
    setListening(true);
    port = listener ? portOf(listener.get()) : 0;
    return port != 0;
}

// Every route has been joined: what they left is done here, then the connections close.
void ServerState::tearDown() {
    runTasks(this);
    setListening(false);
    for (auto& [msg, ex] : exchanges)
        if (ex->msg) g_object_unref(std::exchange(ex->msg, nullptr));
    exchanges.clear();
    if (server) soup_server_disconnect(server.get());
    server.reset();
}

void ServerState::setListening(bool on) {
    if (on && !listener) {
        listener = loopbackSocket(port, true);
        if (listener) {
            g_socket_set_blocking(listener.get(), FALSE);
            accepting.reset(g_socket_create_source(listener.get(), G_IO_IN, nullptr));
            g_source_set_callback(accepting.get(), G_SOURCE_FUNC(&ServerState::onIncoming), this,
                                  nullptr);
            g_source_attach(accepting.get(), loop.context());
        }
    } else if (!on && listener) {
        accepting.reset();
        g_socket_close(listener.get(), nullptr);
        listener.reset();
    }
    std::lock_guard lock(mutex);
    closed = !listener;
    changed.notify_all();
}

gboolean ServerState::onIncoming(GSocket* socket, GIOCondition, gpointer self) {
    auto& s = *static_cast<ServerState*>(self);
    while (GSocket* client = g_socket_accept(socket, nullptr, nullptr)) {
        GPtr<GSocket> owned(client);
        g_socket_set_blocking(client, FALSE);
        // A connection that gets no thread is closed at once.
        withinCallback("the page server's accept", [&] {
            auto shared = std::make_shared<GPtr<GSocket>>(std::move(owned));
            s.spawn([&s, shared] { s.handshake(std::move(*shared)); });
        });
    }
    return G_SOURCE_CONTINUE;
}

// On a thread of its own: the first bytes tell a proxy client, a TLS client and a plain one
// apart before SoupServer takes the connection.
void ServerState::handshake(GPtr<GSocket> client) {
    std::string first;
    if (!receive(*this, client.get(), first, 1, true)) return;
    if (first[0] == 0x05) {
        first.clear();
        if (!receive(*this, client.get(), first, 1)) return;
        if (!socksHandshake(*this, client.get(), first)) return;
        first.clear();
        if (!receive(*this, client.get(), first, 1, true)) return;
    }
    // No TLS here: a TLS greeting is answered by hanging up, which the client sees as a
    // failed handshake.
    if (first[0] == 0x16) return;
    auto owned = std::make_shared<GPtr<GSocket>>(std::move(client));
    post([this, owned] {
        GSocket* socket = owned->get();
        GPtr<GSocketConnection> connection(g_socket_connection_factory_create_connection(socket));
        GPtr<GSocketAddress> local(g_socket_get_local_address(socket, nullptr));
        GPtr<GSocketAddress> remote(g_socket_get_remote_address(socket, nullptr));
        soup_server_accept_iostream(server.get(), G_IO_STREAM(connection.get()), local.get(),
                                    remote.get(), nullptr);
    });
}

void ServerState::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                            gpointer self) {
    auto& s = *static_cast<ServerState*>(self);
    bool taken = false;
    withinCallback("the page server's request", [&] {
        s.request(msg);
        taken = true;
    });
    if (!taken) withinCallback("the page server's refusal", [&] { s.refuse(msg); });
}

void ServerState::refuse(SoupServerMessage* msg) {
    auto it = exchanges.find(msg);
    if (it != exchanges.end() && it->second->msg) {
        // Paused for a route that never ran: hung up on.
        finish(std::shared_ptr<Exchange>(it->second));
        return;
    }
    if (it != exchanges.end()) exchanges.erase(it);
    soup_server_message_set_status(msg, 500, nullptr);
}

void ServerState::request(SoupServerMessage* msg) {
    auto& s = *this;
    Request request = requestOf(msg);
    Route route;
    std::optional<Response> fixed;
    bool paced = false;
    {
        std::lock_guard lock(s.mutex);
        paced = s.shape.bytesPerSecond > 0;
        s.requests.push_back(request);
        if (auto it = s.pages.find(request.path); it != s.pages.end())
            fixed = it->second;
        else if (auto it = s.routes.find(request.path); it != s.routes.end())
            route = it->second;
    }
    if (fixed && paced) {
        route = [&s, page = *fixed](const Request&, Reply& reply) { s.pace(reply, page); };
        fixed.reset();
    }
    if (!route) {
        apply(msg,
              fixed ? *fixed
                    : Reply::full(404, "text/html", "<html><body>no such page</body></html>"),
              nullptr);
        return;
    }
    auto ex = std::make_shared<Exchange>();
    s.exchanges[msg] = ex;
    ex->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    soup_server_message_pause(msg);
    const bool started = s.spawn([&s, ex, route = std::move(route), request = std::move(request)] {
        RouteReply reply(s, ex);
        try {
            route(request, reply);
        } catch (...) {
            // A failing route just ends its request.
        }
        s.post([&s, ex] { s.finish(ex); });
    });
    if (!started) s.finish(ex);
}

void ServerState::onDone(SoupServer*, SoupServerMessage* msg, gpointer self) {
    auto& s = *static_cast<ServerState*>(self);
    withinCallback("the page server's end of a request", [&] {
        auto it = s.exchanges.find(msg);
        if (it == s.exchanges.end()) return;
        {
            std::lock_guard lock(s.mutex);
            it->second->gone = true;
            s.changed.notify_all();
        }
        s.exchanges.erase(it);
    });
}

void ServerState::answer(const std::shared_ptr<Exchange>& ex, const Response& response) {
    if (!ex->msg || ex->gone || ex->started) return;
    ex->started = true;
    apply(ex->msg, response, ex.get());
    soup_server_message_unpause(ex->msg);
}

void ServerState::answerMore(const std::shared_ptr<Exchange>& ex, std::string body) {
    if (!ex->msg || ex->gone || !ex->streamed) return;
    ex->sent += body.size();
    auto* bytes = g_bytes_new(body.data(), body.size());
    soup_message_body_append_bytes(soup_server_message_get_response_body(ex->msg), bytes);
    g_bytes_unref(bytes);
    soup_server_message_unpause(ex->msg);
}

void ServerState::finish(const std::shared_ptr<Exchange>& ex) {
    if (!ex->msg) return;
    if (!ex->gone) {
        if (!ex->started || (ex->promised && ex->sent < *ex->promised)) {
            hangUp(*ex);
        } else if (ex->streamed) {
            soup_message_body_complete(soup_server_message_get_response_body(ex->msg));
            soup_server_message_unpause(ex->msg);
        }
    }
    exchanges.erase(ex->msg);
    g_object_unref(ex->msg);
    ex->msg = nullptr;
}

// Closes the connection with no reply, or with a body short of its length.
void ServerState::hangUp(Exchange& ex) {
    {
        std::lock_guard lock(mutex);
        ex.gone = true;
        changed.notify_all();
    }
    exchanges.erase(ex.msg);
    if (GIOStream* stream = soup_server_message_steal_connection(ex.msg)) {
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
    }
}

FixtureServer::FixtureServer() : state_(std::make_shared<ServerState>()) {
    auto& s = *state_;
    s.refused = loopbackSocket(0, false);
    s.loop.start([&s] { return s.setUp(); }, [&s] { s.tearDown(); });
    if (s.port == 0 || !s.refused) {
        s.loop.stop();
        throw std::runtime_error("the page server could not listen");
    }
}

FixtureServer::~FixtureServer() {
    auto& s = *state_;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.changed.notify_all();
        threads.swap(s.threads);
    }
    for (auto& t : threads) t.join();
    s.loop.stop();
}

std::uint16_t FixtureServer::port() const {
    return state_->port;
}

std::string FixtureServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::string FixtureServer::proxyUri() const {
    return "socks5://127.0.0.1:" + std::to_string(port());
}

std::uint16_t FixtureServer::refusedPort() const {
    return portOf(state_->refused.get());
}

void FixtureServer::refuseConnections(bool refuse) {
    auto& s = *state_;
    s.post([&s, refuse] { s.setListening(!refuse); });
    std::unique_lock lock(s.mutex);
    // Bounded: the server's thread answers at once unless the port could not be opened again.
    s.changed.wait_for(lock, 5s, [&] { return s.stopping || s.closed == refuse; });
}

void FixtureServer::shapeNetwork(NetworkShape shape) {
    std::lock_guard lock(state_->mutex);
    state_->shape = std::move(shape);
}

void FixtureServer::addRoute(std::string path, Route route) {
    path = decoded(path);
    std::lock_guard lock(state_->mutex);
    state_->pages.erase(path);
    state_->routes[std::move(path)] = std::move(route);
}

// Fixed pages are answered on the server's thread: they need no thread of their own.
void FixtureServer::addPage(std::string path, std::string body, std::string contentType) {
    path = decoded(path);
    std::lock_guard lock(state_->mutex);
    state_->routes.erase(path);
    state_->pages[std::move(path)] = Reply::full(200, contentType, body);
}

int FixtureServer::hits(std::string_view wanted) const {
    const std::string path = decoded(wanted);
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                          [&](const Request& r) { return r.path == path; }));
}

std::vector<Request> FixtureServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace nuvra::test
