#include "browser/navigation_retry.h"

#include <utility>

#include "browser/address.h"
#include "common/uri.h"

namespace nuvra {

using Phase = PageState::Phase;

NavigationRetry::NavigationRetry(const std::shared_ptr<PageState>& page, Send send)
    : page_(page), send_(std::move(send)) {}

void NavigationRetry::retake() {
    if (page_->retake()) send_(page_->address());
}

void NavigationRetry::asked(const char* uri, bool redirect) {
    // Our own redirects are ours.
    if (!redirect) page_->noteOtherAsked(uri);
}

void NavigationRetry::retakeSoon() {
    if (retakeSource_ || page_->phase() != Phase::Sent) return;
    retakeSource_.reset(g_idle_source_new());
    g_source_set_callback(retakeSource_.get(), onRetake, this, nullptr);
    g_source_attach(retakeSource_.get(), nullptr);
}

gboolean NavigationRetry::onRetake(gpointer data) {
    auto* self = static_cast<NavigationRetry*>(data);
    self->retakeSource_.reset();
    try {
        if (self->page_->phase() == Phase::Sent) self->retake();
    } catch (...) {
        // The page stays pending; the run's bound ends the wait on it.
    }
    return G_SOURCE_REMOVE;
}

bool NavigationRetry::afterProcessEnd(bool endedBusy) {
    auto& page = *page_;
    // A navigation that never started went to a process already gone (one that died while
    // the run slept): the page is not lost, it goes to the new process WebKit starts for it.
    if (isWebScheme(address::schemeOf(page.address())) && page.resend()) {
        send_(page.address());
        return true;
    }
    // Nor is one whose process we ended because the page we left held it.
    if (endedBusy && page.retake()) {
        send_(page.address());
        return true;
    }
    return false;
}

}  // namespace nuvra
