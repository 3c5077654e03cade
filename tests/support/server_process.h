#pragma once

// A page server in a child process, so that its threads' CPU time and memory are not
// counted as ours. It ends when we do (the pipe closes, or the parent-death signal comes).
// Fork it before GTK starts any thread of its own.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/proc_memory.h"
#include "tests/support/fixture_server.h"

namespace nuvra::test {

class ServerProcess {
  public:
    // `routes` runs in the child, before the server takes its first request.
    explicit ServerProcess(const std::function<void(FixtureServer&)>& routes);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    // "socks5://127.0.0.1:PORT": through it every host name reaches the server.
    std::string proxyUri() const;
    // The server's port refuses new connections, or takes them again; returns once it does.
    // Safe from any one thread at a time.
    void refuseConnections(bool refuse);

  private:
    pid_t pid_ = -1;
    UniqueFd commands_;  // ours to write; closing it ends the server
    UniqueFd answers_;
    std::uint16_t port_ = 0;
};

}  // namespace nuvra::test
