#include "engine/harvest.h"

#include <string>

#include "engine/extractors.h"
#include "engine/failure.h"

namespace nuvra {
namespace {

// Keeps the count of active runs right on every way out, failures included.
class ActiveRun {
  public:
    explicit ActiveRun(int& count) : count_(count) { ++count_; }
    ~ActiveRun() { --count_; }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;

  private:
    int& count_;
};

}  // namespace

std::string refusalMessage(int lineCount) {
    return "The URL list has " + std::to_string(lineCount) + " lines, but at most " +
           std::to_string(kMaxRunLines) +
           " lines can be processed in one run. Split the list and run each part. Questions: "
           "support@nuvra.example";
}

std::string guardMessage(const std::exception& e) {
    return "Exception class name = " + failureName(e) + "\nException message = " + e.what();
}

void Harvest::run() {
    const int lines = h_.urls.lineCount();
    if (lines > kMaxRunLines) {
        h_.messages.show(refusalMessage(lines));
        return;
    }
    ActiveRun active(active_);
    stopRequested = false;
    for (int i = 0; i < lines; ++i) {
        h_.status.setPanel(kLineNumberPanel, std::string("#").append(std::to_string(i + 1)));
        if (observer_) observer_->lineStarted(i, lines);
        waitForIdle(h_.clock.now() + kPageBound);
        const std::string line = h_.urls.line(i);
        if (stopRequested) break;
        const std::string url = extractUrl(line);
        if (url.empty()) {
            // The line is read again: it may have been edited during the wait.
            if (h_.listErrors.checked()) h_.results.append("URL no good (" + h_.urls.line(i) + ")");
            continue;
        }
        h_.status.setPanel(kLoadingUrlPanel, url);
        // How a browser process that ends under a line is answered:
        //   a crash, or a kill from outside        read again once; a message only if the
        //                                          second try fails too
        //   past the memory cap (WebKit or ours)   no retry: "The web process ran out of memory";
        //                                          but read again if the page had not arrived:
        //                                          the memory was the page before's
        //   ended by us between lines              no failure: no page is read then
        //   ended at a bound, the page still busy  no retry: the bound's message
        for (int tries = 1;; ++tries) {
            try {
                readPage(url);
            } catch (const CrashFailure& e) {
                if (tries < kTriesPerLine) continue;
                h_.messages.show(guardMessage(e));
            } catch (const std::exception& e) {
                h_.messages.show(guardMessage(e));
            }
            break;
        }
    }
    h_.home.goHome();
    const std::string message =
        h_.listErrors.checked()
            ? std::string("Process complete: all errors have been listed")
            : "Process complete: " + std::to_string(h_.results.lineCount()) + " emails found";
    if (observer_) observer_->finished(message);
    h_.messages.show(message);
}

void Harvest::readPage(const std::string& url) {
    const auto deadline = h_.clock.now() + kPageBound;
    h_.browser.navigate(url);
    h_.pause.sleep(kNavigatePause);
    auto document = h_.browser.document();
    if (!document) throw DocumentFailure("The browser holds no document");
    scanPage(*document, deadline);
    document.reset();
    waitForIdle(deadline);
}

std::string Harvest::scanPage(Document& document, Clock::TimePoint deadline) {
    std::string result;
    waitFor([&] { return document.readyState() != "loading"; }, deadline,
            "The page did not start loading");
    h_.pause.sleep(kReadPause);
    waitFor([&] { return document.readyState() == "complete"; }, deadline,
            "The page did not finish loading");

    std::string markup;
    try {
        markup = document.bodyMarkup();
    } catch (const LimitFailure&) {
        throw;
    } catch (const BrowserFailure&) {
        // The browser, not the page, failed: the line's guard says so, once.
        throw;
    } catch (const std::exception&) {
        h_.messages.show(kUnreadableBodyMessage);
        markup.clear();
    }

    const std::string address = findAddress(markup);
    if (!address.empty()) {
        h_.status.setPanel(kLastAddressPanel, address);
        std::string hit = address + " (" + document.url() + ")";
        if (h_.results.find(hit) < 0) h_.results.append(hit);
        h_.status.setPanel(kResultCountPanel, std::to_string(h_.results.lineCount()));
        h_.pump.processPending();
        result = std::move(hit);
    } else if (h_.listErrors.checked()) {
        h_.results.append("No email found here (" + document.url() + ")");
    }
    return result;
}

void Harvest::waitForIdle(Clock::TimePoint deadline) {
    waitFor([&] { return h_.browser.readyState() == kReadyStateComplete; }, deadline,
            "The browser did not become idle");
}

void Harvest::waitFor(const std::function<bool()>& ready, Clock::TimePoint deadline,
                      const char* what) {
    bool stopped = false;
    Clock::TimePoint giveUp{};
    while (!ready()) {
        const auto now = h_.clock.now();
        if (!stopped && now >= deadline) {
            // Past the bound the page is read as it stands.
            h_.browser.stop();
            stopped = true;
            giveUp = now + kStopGrace;
            continue;
        }
        if (stopped && now >= giveUp) {
            throw TimeoutFailure(std::string(what) + " within " +
                                 std::to_string(kPageBound.count()) + " seconds");
        }
        const auto limit =
            std::chrono::ceil<std::chrono::milliseconds>((stopped ? giveUp : deadline) - now);
        h_.pump.waitForEvent(limit);
    }
}

}  // namespace nuvra
