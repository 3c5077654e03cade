#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks. It runs on threads of its
// own (one per connection), so a test that blocks its main thread never stalls it.
//
//   FixtureServer server;                       // listens on a free port at once
//   server.addPage("/a", "<p>a@b.test</p>");    // a fixed page (text/html unless told)
//   server.addRoute("/slow", [](const Request& r, Reply& reply) {
//       reply.send(Reply::head(200, "text/html"));   // raw bytes: write what you like
//       reply.send("<p>start");
//       reply.hold(std::chrono::seconds(60));        // until the server stops, at most 60 s
//   });
//   server.url("/a");                           // "http://127.0.0.1:PORT/a"
//   server.hits("/a");                          // requests seen for that path
//
// It speaks no TLS: a TLS client is hung up on during its handshake.
//
// Routes match the path exactly (without the query); an unknown path gets a 404 page.
// Routes may be added while the server runs.
//
// The same port also speaks SOCKS5 (no authentication, CONNECT only). Pointed at it as a
// proxy ("socks5://127.0.0.1:PORT", see proxyUri()), a browser reaches every host name here:
// the request's Host header names the host, and the name is never looked up. Hosts that end
// in ".invalid" are answered "host unreachable", as an unknown host would be.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvra::test {

struct Request {
    std::string method;
    std::string target;  // as sent: a path, or an absolute address
    std::string path;    // without the query
    std::string query;
    std::string host;  // from the Host header, without the port
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case ignored), or empty.
    std::string header(std::string_view name) const;
};

// The connection a route answers on.
class Reply {
  public:
    virtual ~Reply() = default;
    // Writes raw bytes; false once the peer has gone or the server stops.
    virtual bool send(std::string_view bytes) = 0;
    // Waits until the server stops or the peer closes, at most `limit`.
    virtual void hold(std::chrono::milliseconds limit) = 0;

    // A status line and headers, ended by the blank line. Without a length the body runs
    // until the connection closes.
    static std::string head(int status, std::string_view contentType,
                            std::string_view extraHeaders = {});
    // A whole response with its Content-Length.
    static std::string full(int status, std::string_view contentType, std::string_view body,
                            std::string_view extraHeaders = {});
};

using Route = std::function<void(const Request&, Reply&)>;

struct ServerState;

class FixtureServer {
  public:
    FixtureServer();
    // Stops listening, wakes every held reply, closes every connection and joins.
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(std::string_view path) const;
    // "socks5://127.0.0.1:PORT".
    std::string proxyUri() const;

    void addRoute(std::string path, Route route);
    void addPage(std::string path, std::string body, std::string contentType = "text/html");

    int hits(std::string_view path) const;
    // Every request so far, in arrival order.
    std::vector<Request> requests() const;

    // A port on 127.0.0.1 that refuses connections (bound, never listened on, kept while the
    // server lives).
    std::uint16_t refusedPort() const;

    // While refusing, the port is closed, so that every new connection is refused; open
    // connections go on. Accepting again opens the same port. Returns once it is done.
    void refuseConnections(bool refuse);

  private:
    std::shared_ptr<ServerState> state_;
};

}  // namespace nuvra::test
