#pragma once

// The content filter through which WebKit itself blocks a page's subresources by type:
// compiled once per program for each kind, and shared by every browser.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/subresources.h"
#include "common/glib_ptr.h"

namespace nuvra {

class SubresourceFilter {
  public:
    // The filter for `kind` (not for All), compiling from its first call on.
    static std::shared_ptr<SubresourceFilter> shared(Subresources kind);

    ~SubresourceFilter();
    SubresourceFilter(const SubresourceFilter&) = delete;
    SubresourceFilter& operator=(const SubresourceFilter&) = delete;

    // Compiled, failed or given up on: from then on filter() says which.
    bool settled() const { return settled_; }
    // The compiled filter; null while it compiles, or when it could not be made.
    WebKitUserContentFilter* filter() const { return filter_.get(); }

    // Calls `ready` once, when the filter has settled (at once when it has). The call is
    // cancelled when the returned handle goes.
    std::shared_ptr<void> whenSettled(std::function<void()> ready);

  private:
    struct FilterUnref {
        void operator()(WebKitUserContentFilter* f) const {
            if (f) webkit_user_content_filter_unref(f);
        }
    };

    SubresourceFilter();
    void start(Subresources kind, const std::weak_ptr<SubresourceFilter>& self);
    static void onSaved(GObject* store, GAsyncResult* result, gpointer self);
    static gboolean onGiveUp(gpointer self);
    void settle();
    void removeStore();

    std::string dir_;
    GPtr<WebKitUserContentFilterStore> store_;
    GPtr<GCancellable> cancel_;
    GSourcePtr giveUp_;
    std::unique_ptr<WebKitUserContentFilter, FilterUnref> filter_;
    bool settled_ = false;
    std::vector<std::weak_ptr<std::function<void()>>> waiting_;
};

}  // namespace nuvra
