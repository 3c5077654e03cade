#pragma once

// A child process under a short name of the test's choosing, which takes memory when told:
// it stands for a web process in the tests of the /proc reader and the memory watcher.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace nuvra::test {

class NamedChild {
  public:
    // With a grandchild of its own under another name, when one is given.
    explicit NamedChild(const std::string& name, const std::string& grandchildName = "");
    ~NamedChild();  // kills and reaps it, and its grandchild
    NamedChild(const NamedChild&) = delete;
    NamedChild& operator=(const NamedChild&) = delete;

    pid_t pid() const { return pid_; }
    pid_t grandchild() const;
    // Writes `megabytes` more of fresh memory, one megabyte at a time, with a short rest after
    // each.
    // Returns false when the child ended before it had them all.
    bool take(int megabytes);
    // How many megabytes it has written so far, also after it has ended.
    int taken() const;
    // Waits at most `bound` for it to end; the signal that ended it, if one did.
    std::optional<int> waitForEnd(std::chrono::milliseconds bound);

  private:
    pid_t pid_ = -1;
    int channel_ = -1;
    volatile int* shared_ = nullptr;  // [0]: megabytes written, [1]: the grandchild's pid
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace nuvra::test
