#include "tests/support/forwarding.h"

#include <string>
#include <utility>

namespace nuvra::test {
namespace {

void tell(const std::function<void()>& step) {
    if (step) step();
}

class ForwardingDocument : public Document {
  public:
    ForwardingDocument(std::shared_ptr<Document> real, const Steps& steps)
        : real_(std::move(real)), steps_(steps) {}
    std::string readyState() override { return real_->readyState(); }
    std::string url() override {
        tell(steps_.readingUrl);
        std::string address = real_->url();
        tell(steps_.urlRead);
        return address;
    }
    std::string bodyMarkup() override {
        tell(steps_.readingBody);
        std::string markup = real_->bodyMarkup();
        tell(steps_.bodyRead);
        return markup;
    }

    std::vector<PageLink> links() override { return real_->links(); }

  private:
    std::shared_ptr<Document> real_;
    const Steps& steps_;
};

}  // namespace

void ForwardingBrowser::navigate(std::string_view address) {
    if (steps_.navigating) steps_.navigating(address);
    real_.navigate(address);
}

std::shared_ptr<Document> ForwardingBrowser::document() {
    auto real = real_.document();
    // Without this check a missing document would come back as a non-null wrapper around nothing.
    if (!real) return real;
    return std::make_shared<ForwardingDocument>(std::move(real), steps_);
}

void ForwardingPause::sleep(std::chrono::milliseconds duration) {
    // The hook replaces the sleep: no time passes here unless it sleeps through real_.
    if (steps_.sleeping)
        steps_.sleeping(duration, real_);
    else
        real_.sleep(duration);
}

}  // namespace nuvra::test
