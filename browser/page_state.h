#pragma once

// What one navigation's document handle sees. The browser updates it as the page goes on.

#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

struct PageState {
    enum class Phase {
        Pending,    // nothing of the page has arrived yet
        Committed,  // the page is there; its own ready state counts
        Failed,     // the load ended before anything arrived
        Lost,       // the web process went away
        Replaced,   // a later navigation took the view
    };
    Phase phase = Phase::Pending;
    // Until the load has started, events in flight still belong to the page we are leaving.
    bool started = false;
    // Sent again once: the web process had died before the navigation reached it.
    bool resent = false;
    // Sent again because a page we had left dropped it with a navigation of its own.
    int retaken = 0;
    // The address WebKit gives our navigation, and the one its load has reached (after
    // redirects). Events of any other load are not this page's until it has committed.
    std::string requestedUri;
    std::string loadingUri;
    // What else was asked for while ours was on its way: a page we left may take the view
    // with one of these before ours commits.
    std::vector<std::string> othersAsked;
    bool stopped = false;
    bool html = true;
    std::string readyState = "loading";
    std::string address;  // as navigated to
    std::string failedAddress;
    std::string lostReason;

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
    Loss loss = Loss::None;

    // The load ended before anything arrived: the line reads as a page at this address that
    // could not be loaded. Never throws.
    void fail(const std::string& at) noexcept {
        phase = Phase::Failed;
        started = true;
        try {
            failedAddress = at;
        } catch (...) {
            failedAddress.clear();
        }
    }
    // The page's process went away. Never throws: only the reason's text can be missing.
    void lose(Loss cause, std::string_view reason) noexcept {
        phase = Phase::Lost;
        loss = cause;
        try {
            lostReason = reason;
        } catch (...) {
            lostReason.clear();
        }
    }
    // A loss that a second try of the line may get past.
    bool lostToCrash() const { return loss == Loss::Crash || loss == Loss::NetworkCrash; }
    // A loss that the page's size explains: its memory, or a read past its bound.
    bool lostToLimit() const { return loss == Loss::Memory || loss == Loss::Bound; }
};

}  // namespace nuvra
