/*
 * Forks a child that runs the page server and talks to it over two pipes, one for commands and one
 * for answers. The child first sends the raw bytes of its port, then echoes each command byte once
 * it has been carried out, so a caller that has read the echo knows the server has switched.
 * Closing the command pipe ends the child's read loop and with it the server.
 */
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "tests/support/processes.h"

namespace nuvra::test {
namespace {

constexpr char kRefuse = 'r';
constexpr char kAccept = 'a';

void writeByte(int fd, char c) {
    if (write(fd, &c, 1) != 1) throw std::runtime_error("the page server is gone");
}

// Waits at most 30 s for the server to say something.
void awaitAnswer(int fd) {
    // A closed pipe also makes poll return 1; the read that follows then gets 0 bytes and reports
    // the loss.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) throw std::runtime_error("the page server did not answer");
}

char readByte(int fd) {
    awaitAnswer(fd);
    char c = 0;
    if (read(fd, &c, 1) != 1) throw std::runtime_error("the page server is gone");
    return c;
}

}  // namespace

ServerProcess::ServerProcess(const std::function<void(FixtureServer&)>& routes) {
    int up[2], down[2];
    // Close-on-exec: a WebKit helper holding the write end would keep the server alive.
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child drops the parent's ends: if it kept down[1], its own read loop would never see
        // end of file.
        close(up[0]);
        close(down[1]);
        {
            FixtureServer server;
            routes(server);
            std::uint16_t port = server.port();
            if (write(up[1], &port, sizeof port) != sizeof port) _exit(1);
            char c;
            while (read(down[0], &c, 1) > 0) {
                if (c != kRefuse && c != kAccept) continue;
                server.refuseConnections(c == kRefuse);
                if (write(up[1], &c, 1) != 1) break;
            }
        }
        // Skips the exit handlers and static destructors inherited from the parent; the block
        // above has already destroyed the server.
        _exit(0);
    }
    // Without this copy closed, a child that dies would give no end of file here, and a read would
    // wait out the 30 s.
    close(up[1]);
    close(down[0]);
    commands_ = UniqueFd(down[1]);
    answers_ = UniqueFd(up[0]);
    awaitAnswer(answers_.get());
    if (read(answers_.get(), &port_, sizeof port_) != sizeof port_)
        throw std::runtime_error("the page server did not start");
}

ServerProcess::~ServerProcess() {
    // Closed before endChild, because end of file on this pipe is what takes the child out of its
    // loop.
    commands_ = UniqueFd();
    answers_ = UniqueFd();
    endChild(pid_, std::chrono::seconds(5));
}

std::string ServerProcess::proxyUri() const {
    return "socks5://127.0.0.1:" + std::to_string(port_);
}

void ServerProcess::refuseConnections(bool refuse) {
    const char command = refuse ? kRefuse : kAccept;
    writeByte(commands_.get(), command);
    if (readByte(answers_.get()) != command) throw std::runtime_error("the page server did not answer");
}

}  // namespace nuvra::test
