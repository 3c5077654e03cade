#pragma once

// The harvest run behind "Process URLs" and "Stop URLs".

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "engine/browser.h"
#include "engine/host.h"

namespace nuvra {

// Set by "Stop URLs", cleared at the start of every run, tested once per line.
inline bool stopRequested = false;

inline constexpr int kMaxRunLines = 999;
inline constexpr std::chrono::milliseconds kNavigatePause{250};
inline constexpr std::chrono::milliseconds kReadPause{1000};
// Every wait of a line shares this bound from its navigation; the idle wait before a line
// has one of its own.
inline constexpr std::chrono::seconds kPageBound{30};
// How long a stopped page may take to settle before the wait gives up.
inline constexpr std::chrono::seconds kStopGrace{2};
// A line whose browser process ended under it is read once more, in a fresh process.
inline constexpr int kTriesPerLine = 2;
// The whole message of a page whose body could not be read, the browser itself being well.
inline constexpr std::string_view kUnreadableBodyMessage = "code";

// Everything the run works with. The window provides it; tests fake it.
struct HarvestHost {
    UrlList& urls;
    ResultList& results;
    StatusPanels& status;
    Option& listErrors;
    MessageBox& messages;
    EventPump& pump;
    Pause& pause;
    Clock& clock;
    Browser& browser;
    Home& home;
    // "Contact pages": a line whose page gives no address goes on to the pages of its site
    // that the page links as its contact, legal-notice or about pages. None reads as
    // unticked.
    Option* contactPages = nullptr;
};

class Harvest {
  public:
    explicit Harvest(HarvestHost host) : h_(host) {}

    // "Process URLs". Failures outside a line's guard leave it.
    void run();
    // "Stop URLs".
    static void requestStop() { stopRequested = true; }

    // Reads one loaded page; returns its hit line, or empty when it gave no address.
    // The waits end at deadline, when the page's loading is stopped.
    std::string scanPage(Document& document, Clock::TimePoint deadline);

    // How many runs are in progress, nested ones included.
    int activeRuns() const { return active_; }

    // Told of every line and of the end of every run; none when null.
    void setObserver(RunObserver* observer) { observer_ = observer; }

  private:
    // One try at a line's page, from its navigation to its last wait, within its own bound.
    void readPage(const std::string& url);
    // The line's page read with "Contact pages" ticked: the pages it links follow when it
    // gives no address, and its miss line waits for them.
    void readPageAndLinks(const std::string& url);
    // One page that a line's page links, read as a line's page is but without the pauses;
    // it gives nothing when its load ended on another site than `site`'s. Its failures end
    // it alone. Returns its hit line, or empty.
    std::string readLinkedPage(const std::string& url, const std::string& site);
    // The reading of a page up to its hit line, without the miss line. `site`, when given,
    // is the address of the line's page, whose site the page must be on.
    std::string readHit(Document& document, Clock::TimePoint deadline,
                        std::chrono::milliseconds pause, const std::string* site);
    void recordMiss(const std::string& pageUrl);
    // Pumps events until ready() holds. At the deadline the page is stopped; if ready()
    // still fails kStopGrace later, throws TimeoutFailure.
    void waitFor(const std::function<bool()>& ready, Clock::TimePoint deadline, const char* what);
    void waitForIdle(Clock::TimePoint deadline);

    HarvestHost h_;
    int active_ = 0;
    RunObserver* observer_ = nullptr;
};

// Messages of the run.
std::string refusalMessage(int lineCount);
std::string guardMessage(const std::exception& e);

}  // namespace nuvra
