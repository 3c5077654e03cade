#pragma once

// The watch over a web process that no longer answers. A page we left can hold the one web
// process with a script that does not yield as it is hidden, and our page then never
// arrives: when it has not arrived after a while and the process does not answer a script
// of ours, the process is ended, and the navigation goes to a new one.

#include <sys/types.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "browser/given_time.h"
#include "common/glib_ptr.h"

namespace nuvra {

class BusyProcessWatch {
  public:
    struct Hooks {
        // Our page has not arrived, and the process it waits on has served a page: one still
        // starting up is held by no page, and WebKit ends the whole program when a process
        // ends during its launch.
        std::function<bool()> waiting;
        // The process is about to be ended: it has served its last page.
        std::function<void()> ending;
        // The web processes, whose waits for a CPU the answer's time leaves out.
        std::function<std::vector<pid_t>()> processes;
    };

    BusyProcessWatch(WebKitWebView* view, Hooks hooks);
    BusyProcessWatch(const BusyProcessWatch&) = delete;
    BusyProcessWatch& operator=(const BusyProcessWatch&) = delete;

    // Watches anew, from a navigation sent on.
    void start();
    void stop();
    // We are ending the process because it held our page from arriving: the page is not
    // lost to that end.
    bool ending() const { return ending_; }

  private:
    static gboolean onLook(gpointer self);
    void ask();
    static gboolean onAnswerDue(gpointer self);
    void wait(guint ms, GSourceFunc then);

    WebKitWebView* view_;
    Hooks hooks_;
    GSourcePtr source_;
    // Set by the web process's answer; shared with the call, which may outlive us.
    std::shared_ptr<bool> answer_;
    std::optional<GivenTime> answerClock_;  // since the process was asked
    std::chrono::steady_clock::time_point askedAt_;
    bool ending_ = false;
};

}  // namespace nuvra
