#include "tests/support/fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/ascii.h"

namespace nuvra::test {
namespace {

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Owns one socket.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::uint16_t boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Port 0 picks a free port. A listener's port may be opened again while its old
// connections still linger in TIME_WAIT.
Fd loopbackSocket(std::uint16_t port = 0, bool listener = false) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) throw std::runtime_error("socket failed");
    int on = 1;
    if (listener) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind failed");
    return fd;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    std::string wanted = asciiLower(name);
    for (const auto& [k, v] : headers)
        if (asciiLower(k) == wanted) return v;
    return {};
}

std::string Reply::head(int status, std::string_view contentType, std::string_view extraHeaders) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    if (!contentType.empty()) out += "Content-Type: " + std::string(contentType) + "\r\n";
    out += "Connection: close\r\n";
    out += extraHeaders;
    out += "\r\n";
    return out;
}

std::string Reply::full(int status, std::string_view contentType, std::string_view body,
                        std::string_view extraHeaders) {
    std::string extra = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    extra += extraHeaders;
    return head(status, contentType, extra) + std::string(body);
}

struct ServerState {
    Fd listener;
    std::uint16_t port = 0;
    Fd refused;
    Fd wakeRead, wakeWrite;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    // What refuseConnections() asked for, and what the acceptor has done about it.
    bool refusing = false;
    bool closed = false;
    std::map<std::string, Route> routes;
    std::vector<Request> requests;
    std::set<int> open;
    std::vector<std::thread> workers;

    void acceptLoop();
    void serve(int fd);
    bool stopRequested() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

namespace {

class SocketReply : public Reply {
  public:
    SocketReply(ServerState& s, int fd) : s_(s), fd_(fd) {}

    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (s_.stopRequested()) return false;
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void hold(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(s_.mutex);
        while (!s_.stopping) {
            auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return;
            lock.unlock();
            // A peer that closes shows as readable with nothing to read.
            pollfd p{fd_, POLLIN, 0};
            auto slice = std::min<long long>(
                100, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            int r = ::poll(&p, 1, static_cast<int>(slice));
            if (r > 0) {
                char c;
                if (::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
            }
            lock.lock();
        }
    }

  private:
    ServerState& s_;
    int fd_;
};

// Reads until the end of the request head; false on close, stop or a head too large.
bool readHead(ServerState& s, int fd, std::string& buffer) {
    while (buffer.find("\r\n\r\n") == std::string::npos) {
        if (buffer.size() > 65536 || s.stopRequested()) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r == 0) continue;
        if (r < 0 && errno == EINTR) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

bool readExactly(ServerState& s, int fd, std::string& buffer, std::size_t count) {
    while (buffer.size() < count) {
        if (s.stopRequested()) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r == 0) continue;
        if (r < 0 && errno == EINTR) continue;
        char chunk[512];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The SOCKS5 greeting and CONNECT, starting from what `b` already holds. Leaves in `b`
// whatever came after them. False when the connection is to end here.
bool socksHandshake(ServerState& s, int fd, std::string& b) {
    if (!readExactly(s, fd, b, 2)) return false;
    std::size_t methods = static_cast<unsigned char>(b[1]);
    if (!readExactly(s, fd, b, 2 + methods)) return false;
    if (!sendAll(fd, std::string("\x05\x00", 2))) return false;
    b.erase(0, 2 + methods);
    if (!readExactly(s, fd, b, 5)) return false;
    if (b[1] != 0x01) return false;  // CONNECT only
    std::string host;
    std::size_t used = 0;
    switch (b[3]) {
        case 0x01:  // IPv4
            if (!readExactly(s, fd, b, 4 + 4 + 2)) return false;
            used = 10;
            break;
        case 0x03: {  // a name
            std::size_t len = static_cast<unsigned char>(b[4]);
            if (!readExactly(s, fd, b, 5 + len + 2)) return false;
            host = asciiLower(b.substr(5, len));
            used = 5 + len + 2;
            break;
        }
        case 0x04:  // IPv6
            if (!readExactly(s, fd, b, 4 + 16 + 2)) return false;
            used = 22;
            break;
        default:
            return false;
    }
    bool unknown = host.size() >= 8 && host.ends_with(".invalid");
    std::string reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (unknown) reply[1] = 0x04;  // host unreachable
    if (!sendAll(fd, reply) || unknown) return false;
    b.erase(0, used);
    return true;
}

Request parseHead(const std::string& head) {
    Request r;
    std::size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    std::size_t a = first.find(' ');
    std::size_t b = first.find(' ', a + 1);
    r.method = first.substr(0, a);
    r.target = first.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        std::string line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            r.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = end + 2;
    }
    std::string path = r.target;
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    auto q = path.find('?');
    r.path = path.substr(0, q);
    if (q != std::string::npos) r.query = path.substr(q + 1);
    std::string host = asciiLower(r.header("Host"));
    if (auto colon = host.rfind(':');
        colon != std::string::npos && host.find(']') == std::string::npos)
        host.erase(colon);
    r.host = host;
    return r;
}

}  // namespace

void ServerState::acceptLoop() {
    for (;;) {
        // Only this thread opens and closes the listener, so no poll ever sees it closed.
        pollfd p[2] = {{wakeRead.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
        int r = ::poll(p, listener.get() >= 0 ? 2 : 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return;
        if (p[0].revents & POLLIN) {
            char c;
            [[maybe_unused]] auto n = ::read(wakeRead.get(), &c, 1);
            std::lock_guard lock(mutex);
            if (stopping) return;
            try {
                if (refusing && listener.get() >= 0) {
                    listener = Fd();
                } else if (!refusing && listener.get() < 0) {
                    Fd reopened = loopbackSocket(port, true);
                    if (::listen(reopened.get(), 64) == 0) listener = std::move(reopened);
                }
            } catch (const std::exception&) {
                // Left closed: the caller sees it in closed.
            }
            closed = listener.get() < 0;
            changed.notify_all();
            continue;
        }
        int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        open.insert(fd);
        workers.emplace_back([this, fd] { serve(fd); });
    }
}

void ServerState::serve(int fd) {
    Fd owned(fd);
    auto forget = [&] {
        std::lock_guard lock(mutex);
        open.erase(fd);
    };
    std::string buffer;
    // The first byte tells a proxy client from a plain one.
    if (!readExactly(*this, fd, buffer, 1)) return forget();
    if (buffer[0] == 0x05) {
        if (!socksHandshake(*this, fd, buffer)) return forget();
    }
    // No TLS here: a TLS greeting is answered by hanging up, which the client sees as a
    // failed handshake.
    if (buffer.empty() && !readExactly(*this, fd, buffer, 1)) return forget();
    if (buffer[0] == 0x16) return forget();
    if (!readHead(*this, fd, buffer)) return forget();
    std::size_t headEnd = buffer.find("\r\n\r\n") + 4;
    Request request = parseHead(buffer.substr(0, headEnd));
    std::size_t length = 0;
    if (auto cl = request.header("Content-Length"); !cl.empty()) length = std::stoul(cl);
    buffer.erase(0, headEnd);
    if (length > 0 && !readExactly(*this, fd, buffer, std::min<std::size_t>(length, 1 << 20)))
        return forget();

    Route route;
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        if (auto it = routes.find(request.path); it != routes.end()) route = it->second;
    }
    SocketReply reply(*this, fd);
    try {
        if (route)
            route(request, reply);
        else
            reply.send(Reply::full(404, "text/html", "<html><body>no such page</body></html>"));
    } catch (...) {
        // A failing route just ends its connection.
    }
    ::shutdown(fd, SHUT_WR);
    forget();
}

FixtureServer::FixtureServer() : state_(std::make_shared<ServerState>()) {
    auto& s = *state_;
    s.listener = loopbackSocket(0, true);
    if (::listen(s.listener.get(), 64) != 0) throw std::runtime_error("listen failed");
    s.port = boundPort(s.listener.get());
    s.refused = loopbackSocket();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    s.wakeRead = Fd(pipe[0]);
    s.wakeWrite = Fd(pipe[1]);
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

FixtureServer::~FixtureServer() {
    auto& s = *state_;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        for (int fd : s.open) ::shutdown(fd, SHUT_RDWR);
    }
    char c = 1;
    [[maybe_unused]] auto n = ::write(s.wakeWrite.get(), &c, 1);
    s.acceptor.join();
    {
        std::lock_guard lock(s.mutex);
        workers.swap(s.workers);
    }
    for (auto& t : workers) t.join();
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
    return boundPort(state_->refused.get());
}

void FixtureServer::refuseConnections(bool refuse) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    s.refusing = refuse;
    char c = 0;
    [[maybe_unused]] auto n = ::write(s.wakeWrite.get(), &c, 1);
    // Bounded: the acceptor answers at once unless the port could not be opened again.
    s.changed.wait_for(lock, std::chrono::seconds(5),
                       [&] { return s.stopping || s.closed == refuse; });
}

void FixtureServer::addRoute(std::string path, Route route) {
    std::lock_guard lock(state_->mutex);
    state_->routes[std::move(path)] = std::move(route);
}

void FixtureServer::addPage(std::string path, std::string body, std::string contentType) {
    addRoute(std::move(path), [body = std::move(body), contentType = std::move(contentType)](
                                  const Request&, Reply& reply) {
        reply.send(Reply::full(200, contentType, body));
    });
}

int FixtureServer::hits(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                          [&](const Request& r) { return r.path == path; }));
}

std::vector<Request> FixtureServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace nuvra::test
