#pragma once

// What one navigation's document handle sees. The browser updates it as the page goes on.

#include <string>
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
    // The web process was ended for using too much memory, or by us for a read that ran past
    // its bound.
    bool lostToMemory = false;
    bool lostToBound = false;
    // The web or network process went away by a crash or a kill from outside.
    bool lostToCrash = false;
};

}  // namespace nuvra
