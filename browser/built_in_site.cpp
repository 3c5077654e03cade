/*
 * Answers built-in addresses with HTML from the page callback, remembering the address in flight
 * so its own navigation is not diverted again.
 */
#include "browser/built_in_site.h"

#include <exception>
#include <optional>

#include "browser/address.h"

namespace nuvra {
namespace {

constexpr char kNotFoundPage[] =
    "<!DOCTYPE html><html><head><title>Not found</title></head>"
    "<body><h1>Not found</h1><p>There is no such page.</p></body></html>";

}  // namespace

bool BuiltInSite::divertible(const char* uri) const {
    // The null check comes first, since a null must not reach the string comparison.
    return address::isBuiltInAddress(uri) && loadingUri_ != uri;
}

void BuiltInSite::load(WebKitWebView* view, const std::string& uri) {
    std::optional<std::string> html;
    try {
        if (pages_) html = pages_(uri);
    } catch (const std::exception&) {
        // A callback that throws ends up as the not-found page.
        html.reset();
    }
    // Set before the load starts, so its policy check already finds the address here.
    loadingUri_ = uri;
    webkit_web_view_load_alternate_html(view, html ? html->c_str() : kNotFoundPage, uri.c_str(),
                                        uri.c_str());
}

}  // namespace nuvra
