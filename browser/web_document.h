#pragma once

// The document handle the engine reads a page through, and the scripts that read it.

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/memory_watcher.h"
#include "browser/page_state.h"
#include "common/glib_ptr.h"
#include "engine/browser.h"

namespace nuvra {

// The view a handle reads through. Null once the browser is gone.
using ViewLink = std::shared_ptr<WebKitWebView*>;

// Our scripts run in a world of their own, so a page can neither call our message handler
// nor replace the DOM functions we read through.
inline constexpr char kScriptWorld[] = "nuvra";

class WebDocument : public Document {
  public:
    WebDocument(std::weak_ptr<WebKitWebView*> view, std::shared_ptr<PageState> page,
                std::shared_ptr<const MemoryWatcher> watcher)
        : view_(std::move(view)), page_(std::move(page)), watcher_(std::move(watcher)) {}

    std::string readyState() override;
    std::string url() override;
    std::string bodyMarkup() override;
    std::vector<PageLink> links() override;

  private:
    WebKitWebView* view() const;
    std::weak_ptr<WebKitWebView*> view_;
    std::shared_ptr<PageState> page_;
    std::shared_ptr<const MemoryWatcher> watcher_;
    // The document's address, as it was when its body was read.
    std::optional<std::string> readAddress_;
};

// Throws for a page that can no longer be read.
void checkReadable(const PageState& page);

// Runs a script in our world and waits for its value, a bounded time, longer while the
// watcher sees the web process grow. A page that does not answer in time has its web
// process ended.
GPtr<JSCValue> evaluateInPage(const ViewLink& view, PageState& page, const char* script,
                              const MemoryWatcher& watcher);

}  // namespace nuvra
