#pragma once

// What one navigation's document handle sees. The page is in one phase at a time; the
// browser moves it on through the methods below as WebKit and the memory watcher report. The
// handle only reads it, except for what it learns itself: a read past its bound.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvra {

// A document's own ready state, as its readystatechange reports it.
enum class ReadyState { Loading, Interactive, Complete };

// The ready state a report names; none for any other text.
std::optional<ReadyState> parseReadyState(std::string_view text);

class PageState {
  public:
    enum class Phase {
        // Our navigation is on its way: events in flight still belong to the page we are
        // leaving.
        Sent,
        Started,    // its load has started; nothing of the page has arrived yet
        Committed,  // the page is there; its own ready state counts
        Failed,     // the load ended before anything arrived
        Lost,       // the web process went away
        Replaced,   // a later navigation took the view
    };

    // Why the page was lost.
    enum class Loss {
        None,
        // The web process crashed or was killed from outside, or it was ended for memory
        // before the page arrived (that memory was the page before's): worth a second try.
        Crash,
        // The network process went away; also worth a second try.
        NetworkCrash,
        // The web process was ended for using too much memory while it held the page.
        Memory,
        // A read of the page ran past its bound, and we ended the web process.
        Bound,
        // The web process was ended through WebKit's interface.
        Ended,
    };

    // A navigation to this address (as navigated to), on its way.
    explicit PageState(std::string address) : address_(std::move(address)) {}
    // WebKit's own empty page, which a view holds until its first navigation.
    static PageState blank();

    Phase phase() const { return phase_; }
    // Nothing of the page has arrived, and it has not ended either.
    bool pending() const { return phase_ == Phase::Sent || phase_ == Phase::Started; }
    const std::string& address() const { return address_; }
    // The address WebKit gives our navigation, and the one its load has reached (after
    // redirects). Events of any other load are not this page's until it has committed.
    const std::string& requestedUri() const { return requestedUri_; }
    const std::string& loadingUri() const { return loadingUri_; }
    // Whether a load that commits at this address is one a page we left asked for while ours
    // was on its way: it took the view, and ours is yet to come.
    bool takenByOther(std::string_view uri) const;
    bool stopped() const { return stopped_; }
    // What the committed document last reported of itself.
    bool html() const { return html_; }
    ReadyState readyState() const { return readyState_; }
    const std::string& failedAddress() const { return failedAddress_; }
    Loss loss() const { return loss_; }
    const std::string& lostReason() const { return lostReason_; }
    // A loss that a second try of the line may get past.
    bool lostToCrash() const { return loss_ == Loss::Crash || loss_ == Loss::NetworkCrash; }
    // A loss that the page's size explains: its memory, or a read past its bound.
    bool lostToLimit() const { return loss_ == Loss::Memory || loss_ == Loss::Bound; }

    void setRequestedUri(std::string uri) { requestedUri_ = std::move(uri); }
    // How many network processes had ended when the navigation was sent.
    void setNetworkEndsAtSend(int ends) { networkEndsAtSend_ = ends; }
    int networkEndsAtSend() const { return networkEndsAtSend_; }
    // Another address asked for while ours is on its way (not one of our redirects).
    void noteOtherAsked(const char* uri);
    // The view still holds the document of the page before until ours commits: its late
    // reports must not speak for ours.
    void follow(const PageState& before);

    // The moves between phases. Each checks where the page is, and does nothing where it
    // does not apply.

    // Sent to Started: our load has begun, at this address.
    void start(std::string uri);
    // Started: the load went on to this address.
    void redirect(std::string uri);
    // A pending page whose navigation another load dropped goes back to Sent, to be sent
    // again; after a few times, or once stopped, it fails instead. Returns whether to send.
    bool retake();
    // Sent: the web process died before the navigation reached it. The navigation may go
    // once more to the process WebKit starts for it; returns whether it may.
    bool resend();
    // Started or Committed: a new document has arrived (a page's own navigations land here
    // too). Returns whether it counts.
    bool commit();
    // Committed: a document's own report of its kind and ready state. Only the first document
    // to report after the commit speaks for the page; the token tells one from the next.
    void report(std::string_view token, bool html, ReadyState state);
    // Committed: the load event has fired, whatever the reports say.
    void finish();
    // Pending to Failed: the line reads as a page at this address that could not be
    // loaded. Never throws.
    void fail(std::string_view at) noexcept;
    // Pending or Committed to Lost: the page's process went away. Never throws: only the
    // reason's text can be missing.
    void lose(Loss cause, std::string_view reason) noexcept;
    // Lost to the end of the network process, which WebKit reported or the memory watcher
    // counted.
    void loseNetwork() noexcept;
    // Pending: `ends` network processes have ended so far. One that ended since the
    // navigation was sent may have taken its load with it, and WebKit then neither fails nor
    // finishes it: the page is lost, to be read again, rather than waited for until the
    // line's bound.
    void noteNetworkEnds(int ends) noexcept;
    // The web process went away with every document it held: none of them reports again.
    void processEnded();
    // Pending or Committed to Replaced: a later navigation took the view.
    void replace();
    // The user's stop: a pending page fails, a committed one reads as complete.
    void stop();

  private:
    // A page that keeps navigating could otherwise drop our navigation for ever.
    static constexpr int kMaxRetakes = 3;
    // A handful of other addresses is all a page gets in before ours.
    static constexpr std::size_t kMaxOthersAsked = 16;

    bool live() const { return pending() || phase_ == Phase::Committed; }

    Phase phase_ = Phase::Sent;
    std::string address_;
    std::string requestedUri_;
    std::string loadingUri_;
    std::vector<std::string> othersAsked_;
    int networkEndsAtSend_ = 0;
    bool resent_ = false;
    int retaken_ = 0;
    bool stopped_ = false;
    bool html_ = true;
    ReadyState readyState_ = ReadyState::Loading;
    std::string token_;         // the current document's
    std::string retiredToken_;  // the document before it
    std::string failedAddress_;
    Loss loss_ = Loss::None;
    std::string lostReason_;
};

}  // namespace nuvra
