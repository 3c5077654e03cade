#pragma once

// The second sending of our navigation, when something else took the view before our page
// arrived: a load the page we left started, or the end of the web process it was sent to.

#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "browser/page_state.h"
#include "common/glib_ptr.h"

namespace nuvra {

class NavigationRetry {
  public:
    // Sends the page's address again, as a navigation does.
    using Send = std::function<void(const std::string& address)>;

    // `page` is the browser's current page, read anew at each call.
    NavigationRetry(const std::shared_ptr<PageState>& page, Send send);
    NavigationRetry(const NavigationRetry&) = delete;
    NavigationRetry& operator=(const NavigationRetry&) = delete;

    // Sends our navigation again after another load dropped it, a few times at most.
    void retake();
    // The same from the main loop, once the signal that asks for it has returned, and only
    // if our navigation has not started by then.
    void retakeSoon();
    // Every navigation asked for while ours is on its way.
    void asked(const char* uri, bool redirect);
    // The web process has ended. Sends the navigation again when the page is not lost to
    // that end; `endedBusy`: we ended it because the page we left held it. Returns whether
    // it sent.
    bool afterProcessEnd(bool endedBusy);

  private:
    static gboolean onRetake(gpointer self);

    const std::shared_ptr<PageState>& page_;
    Send send_;
    GSourcePtr retakeSource_;
};

}  // namespace nuvra
