#pragma once

// An HTTPS server on 127.0.0.1 with a certificate nobody vouches for, made fresh for each
// server: a browser that trusts only the system's authorities refuses it. SoupServer on a
// thread and main context of its own, on a port the system picks.

#include <memory>
#include <string>

namespace nuvra::test {

struct TlsServerState;

class UntrustedTlsServer {
  public:
    UntrustedTlsServer();
    ~UntrustedTlsServer();
    UntrustedTlsServer(const UntrustedTlsServer&) = delete;
    UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

    // False when no certificate could be made or the server could not listen; error() says
    // why.
    bool ok() const;
    const std::string& error() const;
    // "https://127.0.0.1:PORT/".
    std::string url() const;

  private:
    std::unique_ptr<TlsServerState> state_;
};

}  // namespace nuvra::test
