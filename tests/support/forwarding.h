#pragma once

// The browser, its documents and a pause behind forwarders that pass every call on to the
// real ones unchanged, and tell of the steps on the way: the rig times a run's lines by
// them, and the tests end processes at a chosen step.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/browser.h"
#include "engine/host.h"

namespace nuvra::test {

// What the forwarders tell of. An empty one is skipped.
struct Steps {
    std::function<void(std::string_view address)> navigating;
    // Around each read of a document's address and of its body.
    std::function<void()> readingUrl, urlRead, readingBody, bodyRead;
    // Takes each pause in the forwarder's place; `real` sleeps.
    std::function<void(std::chrono::milliseconds duration, Pause& real)> sleeping;
};

class ForwardingBrowser : public Browser {
  public:
    ForwardingBrowser(Browser& real, const Steps& steps) : real_(real), steps_(steps) {}
    void navigate(std::string_view address) override;
    int readyState() override { return real_.readyState(); }
    void betweenLines() override { real_.betweenLines(); }
    // Its documents tell of their steps too.
    std::shared_ptr<Document> document() override;
    void stop() override { real_.stop(); }

  private:
    Browser& real_;
    const Steps& steps_;
};

class ForwardingPause : public Pause {
  public:
    ForwardingPause(Pause& real, const Steps& steps) : real_(real), steps_(steps) {}
    void sleep(std::chrono::milliseconds duration) override;

  private:
    Pause& real_;
    const Steps& steps_;
};

}  // namespace nuvra::test
