#include "tests/support/named_child.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/processes.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

// The child's side: only system calls, since it is forked from a process with threads.
[[noreturn]] void childMain(const char* name, const char* grandchildName, int channel,
                            volatile int* shared) {
    // Named before anything is published: a test reads /proc as soon as it sees the pids.
    ::prctl(PR_SET_NAME, name);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (grandchildName && *grandchildName) {
        const pid_t g = ::fork();
        if (g == 0) {
            ::prctl(PR_SET_NAME, grandchildName);
            shared[2] = 1;
            for (;;) ::pause();
        }
        shared[1] = g;
    }
    shared[3] = 1;
    int megabytes = 0;
    while (::read(channel, &megabytes, sizeof megabytes) == sizeof megabytes) {
        for (int i = 0; i < megabytes; ++i) {
            void* block = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) ::_exit(1);
            std::memset(block, i + 1, 1 << 20);
            shared[0] = shared[0] + 1;
            ::usleep(200);
        }
        const char done = 'd';
        if (::write(channel, &done, 1) != 1) ::_exit(1);
    }
    if (shared[1] > 0) ::kill(shared[1], SIGKILL);
    ::_exit(0);
}

}  // namespace

NamedChild::NamedChild(const std::string& name, const std::string& grandchildName) {
    void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("mmap failed");
    shared_ = static_cast<volatile int*>(shared);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(ends[0]);
        childMain(name.c_str(), grandchildName.c_str(), ends[1], shared_);
    }
    ::close(ends[1]);
    channel_ = ends[0];
    // Until both have taken their names, /proc still shows ours. A loaded machine can hold
    // a new process back for a while, so the bound is generous.
    auto named = [&] {
        return shared_[3] == 1 && (grandchildName.empty() || shared_[2] == 1);
    };
    for (int i = 0; i < 5000 && !named(); ++i) std::this_thread::sleep_for(2ms);
}

NamedChild::~NamedChild() {
    ::close(channel_);
    if (shared_[1] > 0) ::kill(shared_[1], SIGKILL);
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        endChild(pid_, std::chrono::milliseconds(0));
    }
    // The grandchild's parent is gone: init reaps it.
    ::munmap(const_cast<int*>(shared_), 4096);
}

pid_t NamedChild::grandchild() const {
    return shared_[1];
}

bool NamedChild::take(int megabytes) {
    // A child that has ended must not end us with SIGPIPE.
    if (::send(channel_, &megabytes, sizeof megabytes, MSG_NOSIGNAL) != sizeof megabytes)
        return false;
    char done = 0;
    return ::recv(channel_, &done, 1, 0) == 1;
}

int NamedChild::taken() const {
    return shared_[0];
}

std::optional<int> NamedChild::waitForEnd(std::chrono::milliseconds bound) {
    if (!reaped_) {
        auto status = waitForExit(pid_, bound);
        if (!status) return std::nullopt;
        reaped_ = true;
        status_ = *status;
    }
    if (WIFSIGNALED(status_)) return WTERMSIG(status_);
    return 0;
}

}  // namespace nuvra::test
