#pragma once

// The renewal of the long-lived web process: it is ended once it has served enough lines and
// grown enough, and WebKit starts a fresh one. Best between two lines, once the line before
// has been read and let go, so that the new process has started up before the next line is
// sent: a process that is killed while it starts up takes the whole program with it, and a
// line's own kill comes soon after its navigation. At a navigation otherwise.

#include <webkit/webkit.h>

#include <functional>

#include "browser/memory_watcher.h"
#include "browser/process_renewal.h"
#include "common/glib_ptr.h"

namespace nuvra {

class ProcessRenewer {
  public:
    struct Hooks {
        // The browser is idle, and its page is read and let go, its process having served
        // it: only then may the process go between lines.
        std::function<bool()> pageDone;
        // Leaves the page before its process ends, so that no page is lost to that end.
        std::function<void()> leavePage;
        // Puts an empty page in the fresh process, which WebKit starts for it.
        std::function<void()> showBlank;
    };

    ProcessRenewer(WebKitWebView* view, const MemoryWatcher& memory, Hooks hooks);
    ~ProcessRenewer();
    ProcessRenewer(const ProcessRenewer&) = delete;
    ProcessRenewer& operator=(const ProcessRenewer&) = delete;

    void setRenewal(ProcessRenewal renewal) { renewal_ = renewal; }

    // At a navigation: counts the line, and ends the process before it when it is due, also
    // when a network process has ended since the last navigation. WebKit starts a fresh one
    // for the line's load. Returns whether it ended the process.
    bool atNavigation(bool networkEnded);
    // Between two lines: renews the process when it is due, at once when the browser is idle,
    // else as soon as the load in flight has ended.
    void betweenLines();
    // A renewal between lines waits for the main loop: the fresh process's page is on its
    // way.
    bool renewing() const { return pending_ != nullptr; }
    // The web process ended: its successor is counted from its own first line.
    void processEnded();

  private:
    // Whether the web process, once it has served `lines` lines, has served enough of them
    // and grown enough to be started afresh.
    bool grownEnough(int lines) const;
    bool dueBetweenLines() const;
    void renew();
    static void onLoading(GObject*, GParamSpec*, gpointer self);
    static gboolean onDue(gpointer self);

    WebKitWebView* view_;
    const MemoryWatcher& memory_;
    Hooks hooks_;
    ProcessRenewal renewal_;
    // Lines the current web process has served, and the least it held once settled.
    int lines_ = 0;
    long settledKb_ = 0;
    // The run is between lines while a load is in flight: the renewal waits for its end.
    bool waitingForLoad_ = false;
    gulong loadingHandler_ = 0;
    GSourcePtr pending_;
};

}  // namespace nuvra
