#include "engine/harvest.h"

#include <string>

#include "engine/contact_links.h"
#include "finder/extractors.h"
#include "engine/failure.h"
#include "engine/result_line.h"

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
        h_.browser.betweenLines();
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
    if (h_.contactPages && h_.contactPages->checked()) {
        readPageAndLinks(url);
        return;
    }
    const auto deadline = h_.clock.now() + kPageBound;
    h_.browser.navigate(url);
    h_.pause.sleep(kNavigatePause);
    auto document = h_.browser.document();
    if (!document) throw DocumentFailure("The browser holds no document");
    scanPage(*document, deadline);
    document.reset();
    h_.browser.betweenLines();
    waitForIdle(deadline);
}

void Harvest::readPageAndLinks(const std::string& url) {
    const auto deadline = h_.clock.now() + kPageBound;
    h_.browser.navigate(url);
    h_.pause.sleep(kNavigatePause);
    auto document = h_.browser.document();
    if (!document) throw DocumentFailure("The browser holds no document");
    if (!readHit(*document, deadline, kReadPause, nullptr).empty()) {
        document.reset();
        waitForIdle(deadline);
        return;
    }
    const std::string own = document->url();
    std::vector<std::string> next;
    try {
        next = rankContactLinks(own, document->links());
    } catch (const std::exception&) {
        // Links that cannot be read are none: the line's own outcome stands.
    }
    document.reset();
    waitForIdle(deadline);
    for (const auto& link : next) {
        // "Stop URLs" ends the line after the page being read.
        if (stopRequested) break;
        if (!readLinkedPage(link, own).empty()) return;
    }
    recordMiss(own);
}

std::string Harvest::readLinkedPage(const std::string& url, const std::string& site) {
    h_.status.setPanel(kLoadingUrlPanel, url);
    std::string hit;
    for (int tries = 1;; ++tries) {
        try {
            const auto deadline = h_.clock.now() + kPageBound;
            h_.browser.navigate(url);
            // No pause: the browser's document is the new page's from its navigation on.
            auto document = h_.browser.document();
            if (!document) return {};
            hit = readHit(*document, deadline, std::chrono::milliseconds(0), &site);
            document.reset();
            waitForIdle(deadline);
        } catch (const CrashFailure&) {
            if (hit.empty() && tries < kTriesPerLine) continue;
        } catch (const std::exception&) {
            // The user listed the line's page, not this one: no message for it.
        }
        return hit;
    }
}

std::string Harvest::scanPage(Document& document, Clock::TimePoint deadline) {
    std::string hit = readHit(document, deadline, kReadPause, nullptr);
    // The address is read only when a line names it.
    if (hit.empty() && h_.listErrors.checked()) recordMiss(document.url());
    return hit;
}

std::string Harvest::readHit(Document& document, Clock::TimePoint deadline,
                             std::chrono::milliseconds pause, const std::string* site) {
    waitFor([&] { return document.readyState() != "loading"; }, deadline,
            "The page did not start loading");
    if (pause.count() > 0) h_.pause.sleep(pause);
    waitFor([&] { return document.readyState() == kDocumentComplete; }, deadline,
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
        if (!site) h_.messages.show(kUnreadableBodyMessage);
        markup.clear();
    }
    // A linked page that sent the browser to another site speaks for that site, not this one.
    if (site && !markup.empty() && !sameSite(document.url(), *site)) markup.clear();

    const std::string address = findAddress(markup);
    if (address.empty()) return {};
    h_.status.setPanel(kLastAddressPanel, address);
    std::string hit = resultLine(address, document.url());
    if (h_.results.find(hit) < 0) h_.results.append(hit);
    h_.status.setPanel(kResultCountPanel, std::to_string(h_.results.lineCount()));
    h_.pump.processPending();
    return hit;
}

void Harvest::recordMiss(const std::string& pageUrl) {
    if (h_.listErrors.checked()) h_.results.append(resultLine("No email found here", pageUrl));
}

void Harvest::waitForIdle(Clock::TimePoint deadline) {
    waitFor([&] { return h_.browser.readyState() == READYSTATE_COMPLETE; }, deadline,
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
