/*
 * Swaps the view's content filter and holds back deferred work until the new filter has settled,
 * then resumes it once.
 */
#include "browser/filter_readiness.h"

#include <utility>

namespace nuvra {

FilterReadiness::FilterReadiness(WebKitUserContentManager* content, std::function<void()> resume)
    : content_(content), resume_(std::move(resume)) {}

void FilterReadiness::use(Subresources kind) {
    webkit_user_content_manager_remove_all_filters(content_);
    taken_ = false;
    wait_.reset();
    filter_ = kind == Subresources::All ? nullptr : SubresourceFilter::shared(kind);
    if (filter_) wait_ = filter_->whenSettled([this] { settled(); });
}

void FilterReadiness::take() {
    // Adds the filter at most once per use(), and not before it exists.
    if (taken_ || !filter_ || !filter_->filter()) return;
    webkit_user_content_manager_add_filter(content_, filter_->filter());
    taken_ = true;
}

void FilterReadiness::settled() {
    wait_.reset();
    take();
    if (!deferred_) return;
    // Cleared before the callback, so a deferral made inside it is kept.
    deferred_ = false;
    resume_();
}

}  // namespace nuvra
