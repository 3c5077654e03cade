/*
 * Moves one navigation from phase to phase and ignores events that do not fit the phase it is in.
 * A load passes through start() and commit(), after which report() and finish() set its ready
 * state; retake() can send a pending one back. Failed, Lost and Replaced are final: no method
 * leads out of them. Document tokens pass from the page before through follow(), which has to run
 * before commit() retires them.
 */
#include "browser/page_state.h"

#include <algorithm>

namespace nuvra {

std::optional<ReadyState> parseReadyState(std::string_view text) {
    if (text == "loading") return ReadyState::Loading;
    if (text == "interactive") return ReadyState::Interactive;
    if (text == "complete") return ReadyState::Complete;
    return std::nullopt;
}

PageState PageState::blank() {
    PageState page("about:blank");
    page.phase_ = Phase::Committed;
    page.readyState_ = ReadyState::Complete;
    return page;
}

bool PageState::takenByOther(std::string_view uri) const {
    return phase_ == Phase::Started && uri != loadingUri_ &&
           std::find(othersAsked_.begin(), othersAsked_.end(), uri) != othersAsked_.end();
}

void PageState::noteOtherAsked(const char* uri) {
    // Set requestedUri_ first, or our own address is recorded as another's. Past sixteen entries,
    // new ones are dropped.
    if (!pending() || requestedUri_ == uri || othersAsked_.size() >= kMaxOthersAsked) return;
    othersAsked_.emplace_back(uri);
}

void PageState::follow(const PageState& before) {
    token_ = before.token_;
    retiredToken_ = before.retiredToken_;
}

void PageState::start(std::string uri) {
    if (phase_ != Phase::Sent) return;
    phase_ = Phase::Started;
    loadingUri_ = std::move(uri);
}

void PageState::redirect(std::string uri) {
    if (phase_ == Phase::Started) loadingUri_ = std::move(uri);
}

bool PageState::retake() {
    if (!pending()) return false;
    // Three calls return true, with retaken_ going from 0 to 3; the fourth fails the page.
    if (stopped_ || retaken_ >= kMaxRetakes) {
        fail(address_);
        return false;
    }
    ++retaken_;
    phase_ = Phase::Sent;
    loadingUri_.clear();
    return true;
}

bool PageState::resend() {
    // retake() leaves resent_ set, so a page gets one resend in all.
    if (phase_ != Phase::Sent || resent_) return false;
    resent_ = true;
    return true;
}

bool PageState::commit() {
    if (phase_ != Phase::Started && phase_ != Phase::Committed) return false;
    phase_ = Phase::Committed;
    readyState_ = ReadyState::Loading;
    html_ = true;
    retiredToken_ = std::move(token_);
    token_.clear();
    return true;
}

void PageState::report(std::string_view token, bool html, ReadyState state) {
    // With "a" retired, a late "a" is ignored, "b" claims the page, and "c" is then ignored until
    // the next commit.
    if (token == retiredToken_ || phase_ != Phase::Committed) return;
    if (token_.empty()) token_ = token;
    if (token != token_) return;
    html_ = html;
    readyState_ = state;
}

void PageState::finish() {
    if (phase_ == Phase::Committed) readyState_ = ReadyState::Complete;
}

void PageState::fail(std::string_view at) noexcept {
    if (!pending()) return;
    // The phase changes before the copy, which may throw on allocation: the page still fails, with
    // an empty address.
    phase_ = Phase::Failed;
    try {
        failedAddress_ = at;
    } catch (...) {
        failedAddress_.clear();
    }
}

void PageState::lose(Loss cause, std::string_view reason) noexcept {
    // The first loss stands: a crash reported after Memory does not replace it.
    if (!live()) return;
    phase_ = Phase::Lost;
    loss_ = cause;
    try {
        lostReason_ = reason;
    } catch (...) {
        lostReason_.clear();
    }
}

void PageState::loseNetwork() noexcept {
    lose(Loss::NetworkCrash, "The network process crashed");
}

void PageState::noteNetworkEnds(int ends) noexcept {
    // Sent at 2 ends, a count of 3 loses a pending page; a committed one stays.
    if (pending() && ends != networkEndsAtSend_) loseNetwork();
}

void PageState::processEnded() {
    token_.clear();
    retiredToken_.clear();
}

void PageState::replace() {
    if (live()) phase_ = Phase::Replaced;
}

void PageState::stop() {
    stopped_ = true;
    fail(address_);
}

}  // namespace nuvra
