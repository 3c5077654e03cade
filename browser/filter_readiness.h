#pragma once

// The wait for the content filter. It compiles while the home page shows, and a page must not
// fetch what it would block: a load of ours waits for it, and until the load goes, every load
// event is the page we left's.

#include <webkit/webkit.h>

#include <functional>
#include <memory>

#include "browser/subresource_filter.h"
#include "browser/subresources.h"

namespace nuvra {

class FilterReadiness {
  public:
    // `resume` sends the load that waited, once the filter has settled.
    FilterReadiness(WebKitUserContentManager* content, std::function<void()> resume);
    FilterReadiness(const FilterReadiness&) = delete;
    FilterReadiness& operator=(const FilterReadiness&) = delete;

    // Which subresources pages fetch from the next navigation on.
    void use(Subresources kind);
    // Whether a load may go now: the filter, if any, has settled.
    bool ready() const { return !filter_ || filter_->settled(); }
    // Puts the settled filter on the view's content, once.
    void take();
    // A load of ours waits for the filter.
    void defer() { deferred_ = true; }
    // No load waits any more: a new navigation, or a stop.
    void release() { deferred_ = false; }
    bool deferred() const { return deferred_; }

  private:
    void settled();

    WebKitUserContentManager* content_;
    std::function<void()> resume_;
    std::shared_ptr<SubresourceFilter> filter_;
    bool taken_ = false;
    std::shared_ptr<void> wait_;
    bool deferred_ = false;
};

}  // namespace nuvra
