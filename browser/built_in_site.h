#pragma once

// The built-in site in the view: its pages are loaded in place of a request, from the pages
// the window gives, and never reach the network.

#include <webkit/webkit.h>

#include <string>
#include <utility>

#include "browser/built_in_pages.h"

namespace nuvra {

class BuiltInSite {
  public:
    void setPages(BuiltInPages pages) { pages_ = std::move(pages); }
    // An address of the site that is not the page the view is loading from it: a request for
    // it is answered from the pages instead.
    bool divertible(const char* uri) const;
    // Shows the page for the address, or one that says there is no such page.
    void load(WebKitWebView* view, const std::string& uri);
    // The page's load has ended, or its process has.
    void loaded() { loadingUri_.clear(); }

  private:
    BuiltInPages pages_;
    // The built-in page the view is loading: its own navigation must pass the policy check.
    // The view's, not the page's: the load it names can outlast the page that asked for it,
    // and its late policy check must still pass.
    std::string loadingUri_;
};

}  // namespace nuvra
