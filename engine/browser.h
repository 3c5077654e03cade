#pragma once

// What the engine needs of the embedded browser and its document. Every call may throw a
// Failure.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_link.h"

namespace nuvra {

// The browser's ready state when it is idle with its page fully loaded.
inline constexpr int READYSTATE_COMPLETE = 4;

// The document's ready state once it and all it waits for have arrived.
inline constexpr std::string_view kDocumentComplete = "complete";

class Document {
  public:
    virtual ~Document() = default;
    // "loading", "interactive" or "complete".
    virtual std::string readyState() = 0;
    // The address the browser reports for the document.
    virtual std::string url() = 0;
    // The markup inside the body element; throws when there is no body.
    virtual std::string bodyMarkup() = 0;
    // The page's links as its document holds them now, those a script made included, in
    // document order.
    virtual std::vector<PageLink> links() = 0;
};

class Browser {
  public:
    virtual ~Browser() = default;
    // Starts loading and returns at once. The text may lack a scheme.
    virtual void navigate(std::string_view address) = 0;
    // READYSTATE_COMPLETE when idle, any other value while busy. Only reads.
    virtual int readyState() = 0;
    // The run is between two lines: it holds no document of the line before, and sends the
    // next once the browser is idle. A browser may renew itself now; readyState() then says
    // busy until it is done.
    virtual void betweenLines() {}
    // The current document, or null when there is none.
    virtual std::shared_ptr<Document> document() = 0;
    // Stops the current page's loading.
    virtual void stop() = 0;
};

// The page is loaded: its document complete and the browser idle. The document is asked
// first, as the run asks it.
inline bool pageLoaded(Browser& browser, Document& document) {
    return document.readyState() == kDocumentComplete &&
           browser.readyState() == READYSTATE_COMPLETE;
}

}  // namespace nuvra
