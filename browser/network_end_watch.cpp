#include "browser/network_end_watch.h"

#include <utility>

namespace nuvra {
namespace {

// How long a navigation waits for the end of a network process that WebKit has reported
// lost: the process is gone within milliseconds of that report.
constexpr std::chrono::milliseconds kEndWait{250};

}  // namespace

NetworkEndWatch::NetworkEndWatch(std::shared_ptr<MemoryWatcher> memory,
                                 std::function<void(int ends)> ended)
    : memory_(std::move(memory)), seen_(memory_->networkEndsNow()) {
    listener_ = memory_->whenNetworkEnds(
        [memory = memory_.get(), ended = std::move(ended)] { ended(memory->networkEnds()); });
}

bool NetworkEndWatch::atNavigation() {
    // Counted now, not at the watcher's last tick: an end the page before was lost to must
    // not be taken for this page's.
    const int ends =
        memory_->networkEndsNow(seen_, lost_ ? kEndWait : std::chrono::milliseconds::zero());
    lost_ = false;
    const bool ended = ends != seen_;
    seen_ = ends;
    return ended;
}

}  // namespace nuvra
