#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks, on libsoup's SoupServer. It
// runs on a thread and main context of its own, and each route on a thread of its own, so a
// test that blocks its main thread never stalls it, nor does one route stall another.
//
//   FixtureServer server;                       // listens on a free port at once
//   server.addPage("/a", "<p>a@b.test</p>");    // a fixed page (text/html unless told)
//   server.addRoute("/slow", [](const Request& r, Reply& reply) {
//       reply.send(Reply::head(200, "text/html"));   // the body follows in pieces
//       reply.send("<p>start");
//       reply.hold(std::chrono::seconds(60));        // until the server stops, at most 60 s
//   });
//   server.url("/a");                           // "http://127.0.0.1:PORT/a"
//   server.hits("/a");                          // requests seen for that path
//
// It speaks no TLS: a TLS client is hung up on during its handshake.
//
// Routes match the path exactly (without the query, escapes decoded on both sides, so that
// "/m%C3%A4rkte" and "/märkte" are one path); an unknown path gets a 404 page.
// Routes may be added while the server runs. Every reply closes its connection, so that
// refusing connections reaches the very next request.
//
// The same port also speaks SOCKS5 (no authentication, CONNECT only). Pointed at it as a
// proxy ("socks5://127.0.0.1:PORT", see proxyUri()), a browser reaches every host name here:
// the request's Host header names the host, and the name is never looked up. Hosts that end
// in ".invalid" are answered "host unreachable", as an unknown host would be.
//
// By default every host answers at once, at loopback speed. shapeNetwork() makes the SOCKS
// side behave like the internet instead, for benchmarks: delays, a bandwidth limit, hosts
// that refuse, that never answer, or whose names take long to fail.

#include <chrono>
#include <cstddef>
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
    std::string path;   // without the query, its escapes decoded
    std::string query;  // likewise decoded
    std::string host;   // from the Host header, without the port
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case ignored), or empty.
    std::string header(std::string_view name) const;
};

// What a route answers before, or instead of, a body in pieces.
struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    // "Name: value\r\n" lines. A Content-Length here, on a streamed reply, is the length
    // promised: a reply that ends short of it is hung up on.
    std::string extraHeaders;
    // The body follows in send() calls and ends when the route returns.
    bool streamed = false;
};

// The request a route answers.
class Reply {
  public:
    virtual ~Reply() = default;
    // The status and headers, and the body unless streamed. Once, first. False once the
    // peer has gone or the server stops.
    virtual bool send(const Response& response) = 0;
    // More of a streamed body. False once the peer has gone or the server stops.
    virtual bool send(std::string_view body) = 0;
    // Waits until the server stops or the reply is over (written, or its connection lost
    // while it was being written), at most `limit`. A peer that hangs up while nothing is
    // being written is not seen.
    virtual void hold(std::chrono::milliseconds limit) = 0;

    // A status and headers; the body follows in pieces. Without a length it runs until the
    // route returns.
    static Response head(int status, std::string_view contentType,
                         std::string_view extraHeaders = {});
    // A whole response.
    static Response full(int status, std::string_view contentType, std::string_view body,
                         std::string_view extraHeaders = {});
};

// A route that returns without sending anything hangs up.
using Route = std::function<void(const Request&, Reply&)>;

// How the hosts behind the SOCKS side behave. A host in a list matches that name and its
// subdomains.
struct NetworkShape {
    // Before every connection is answered (the round trips of TCP's handshake), and once
    // more the first time a name is asked (its lookup; a resolver keeps the answer, and
    // connections made while it is out wait for it too).
    std::chrono::milliseconds perConnection{0};
    std::chrono::milliseconds perName{0};
    // Bytes per second of every body served, all connections together; 0 for no limit.
    std::size_t bytesPerSecond = 0;
    // Refused at once.
    std::vector<std::string> refusing;
    // Connected, then never answered, until the client hangs up or the server stops.
    std::vector<std::string> silent;
    // Unknown, after `slowFailure`: a name server that does not answer.
    std::vector<std::string> slowToFail;
    std::chrono::milliseconds slowFailure{0};
};

struct ServerState;

class FixtureServer {
  public:
    FixtureServer();
    // Stops listening, wakes every held reply, joins every route and closes every
    // connection.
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

    // From the next connection on. Set it before the first request: routes paced by it are
    // not paced afresh.
    void shapeNetwork(NetworkShape shape);

  private:
    std::shared_ptr<ServerState> state_;
};

}  // namespace nuvra::test
