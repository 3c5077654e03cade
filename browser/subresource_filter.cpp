#include "browser/subresource_filter.h"

#include <glib/gstdio.h>

#include <map>
#include <string>
#include <utility>

namespace nuvra {
namespace {

// WebKit compiles a filter of a few rules in milliseconds; a machine under load may take
// longer, but a line must never wait on it for long. Past this, the browsers waiting on it
// load their pages unfiltered, as a browser for people loads them; a filter that comes later
// is not added to them.
constexpr guint kGiveUpMs = 5000;

// A block by resource type only: the rule's address pattern takes every address. The
// document itself is never of these types, so a line to an image or a video still loads it.
const char* rulesFor(Subresources kind) {
    switch (kind) {
        case Subresources::MarkupOnly:
            return R"([{"trigger": {"url-filter": ".*", "resource-type": ["image", "media", "font"]},
                        "action": {"type": "block"}}])";
        case Subresources::MarkupOnlyWithoutStyles:
            return R"([{"trigger": {"url-filter": ".*",
                                    "resource-type": ["image", "media", "font", "style-sheet"]},
                        "action": {"type": "block"}}])";
        case Subresources::All:
            break;
    }
    return nullptr;
}

const char* identifierFor(Subresources kind) {
    return kind == Subresources::MarkupOnly ? "markup-only" : "markup-only-without-styles";
}

}  // namespace

std::shared_ptr<SubresourceFilter> SubresourceFilter::shared(Subresources kind) {
    // One per kind while any browser holds it. Only the user-interface thread asks.
    static std::map<Subresources, std::weak_ptr<SubresourceFilter>> filters;
    if (auto filter = filters[kind].lock()) return filter;
    std::shared_ptr<SubresourceFilter> filter(new SubresourceFilter());
    filters[kind] = filter;
    filter->start(kind, filter);
    return filter;
}

SubresourceFilter::SubresourceFilter() : cancel_(g_cancellable_new()) {}

void SubresourceFilter::start(Subresources kind, const std::weak_ptr<SubresourceFilter>& self) {
    // The program keeps nothing between one start and the next: the store is a directory of
    // this process's own, gone once the filter is in memory.
    const char* rules = rulesFor(kind);
    GChars dir(rules ? g_dir_make_tmp("nuvra-filter-XXXXXX", nullptr) : nullptr);
    if (!dir) {
        settled_ = true;
        return;
    }
    dir_ = dir.get();
    store_.reset(webkit_user_content_filter_store_new(dir_.c_str()));
    GBytesPtr source(g_bytes_new_static(rules, std::char_traits<char>::length(rules)));
    // The callback may come after we are gone (cancelled, it still comes): it holds only a
    // weak reference.
    webkit_user_content_filter_store_save(store_.get(), identifierFor(kind), source.get(),
                                          cancel_.get(), &SubresourceFilter::onSaved,
                                          new std::weak_ptr<SubresourceFilter>(self));
    giveUp_.reset(g_timeout_source_new(kGiveUpMs));
    g_source_set_callback(giveUp_.get(), &SubresourceFilter::onGiveUp, this, nullptr);
    g_source_attach(giveUp_.get(), g_main_context_get_thread_default());
}

SubresourceFilter::~SubresourceFilter() {
    g_cancellable_cancel(cancel_.get());
    removeStore();
}

std::shared_ptr<void> SubresourceFilter::whenSettled(std::function<void()> ready) {
    if (settled_) {
        ready();
        return nullptr;
    }
    auto held = std::make_shared<std::function<void()>>(std::move(ready));
    waiting_.push_back(held);
    return held;
}

void SubresourceFilter::onSaved(GObject* store, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<SubresourceFilter>> weak(
        static_cast<std::weak_ptr<SubresourceFilter>*>(data));
    GError* raw = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &raw);
    GErrorPtr error(raw);
    std::unique_ptr<WebKitUserContentFilter, FilterUnref> owned(filter);
    auto self = weak->lock();
    if (!self) return;
    if (owned) self->filter_ = std::move(owned);
    self->settle();
}

gboolean SubresourceFilter::onGiveUp(gpointer data) {
    auto* self = static_cast<SubresourceFilter*>(data);
    self->settle();
    return G_SOURCE_REMOVE;
}

void SubresourceFilter::settle() {
    giveUp_.reset();
    if (filter_) removeStore();
    if (settled_) return;
    settled_ = true;
    auto waiting = std::move(waiting_);
    for (auto& w : waiting) {
        if (auto ready = w.lock()) {
            try {
                (*ready)();
            } catch (...) {
                // A browser that cannot take the filter loads unfiltered; nothing else is lost.
            }
        }
    }
}

// WebKit holds a compiled filter in memory once it is loaded, so its file can go.
void SubresourceFilter::removeStore() {
    if (dir_.empty()) return;
    if (GDir* dir = g_dir_open(dir_.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) {
            GChars path(g_build_filename(dir_.c_str(), name, nullptr));
            g_remove(path.get());
        }
        g_dir_close(dir);
    }
    g_rmdir(dir_.c_str());
    dir_.clear();
}

}  // namespace nuvra
