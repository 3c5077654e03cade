#include "browser/web_document.h"

#include <jsc/jsc.h>

#include <chrono>
#include <utility>

#include "engine/failure.h"

namespace nuvra {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long one read of the page (its markup, its address) may take.
constexpr milliseconds kReadBound{5000};

// undefined: not an HTML document; null: no body.
constexpr char kBodyScript[] = R"js(
(() => {
    const d = document;
    const root = d.documentElement;
    if (!(d instanceof HTMLDocument) &&
        !(root !== null && root.namespaceURI === 'http://www.w3.org/1999/xhtml'))
        return undefined;
    return d.body ? d.body.innerHTML : null;
})()
)js";

constexpr char kUrlScript[] = "document.URL";

// Runs the default main context until done() holds or the bound runs out. Blocks in the
// loop while nothing is pending; the timer only wakes it. Returns whether done() held.
template <typename Done>
bool waitUntil(Done done, milliseconds bound) {
    GMainContext* context = g_main_context_default();
    const auto deadline = steady_clock::now() + bound;
    while (!done()) {
        auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return done();
        GSourcePtr timer(g_timeout_source_new(static_cast<guint>(left.count())));
        g_source_set_callback(
            timer.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer.get(), context);
        g_main_context_iteration(context, TRUE);
    }
    return true;
}

}  // namespace

void checkReadable(const PageState& page) {
    switch (page.phase) {
        case PageState::Phase::Lost:
            throw BrowserFailure(page.lostReason);
        case PageState::Phase::Replaced:
            throw DocumentFailure("The page was left for another one");
        default:
            break;
    }
}

GPtr<JSCValue> evaluateInPage(const ViewLink& view, PageState& page, const char* script) {
    struct Call {
        bool done = false;
        GPtr<JSCValue> value;
        GErrorPtr error;
    };
    auto call = std::make_shared<Call>();
    GPtr<GCancellable> cancel(g_cancellable_new());
    // The callback may come after we gave up waiting; it then owns the only reference.
    auto* holder = new std::shared_ptr<Call>(call);
    webkit_web_view_evaluate_javascript(
        *view, script, -1, kScriptWorld, nullptr, cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Call>> owned(static_cast<std::shared_ptr<Call>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto& c = **owned;
            c.value.reset(value);
            c.error.reset(error);
            c.done = true;
        },
        holder);

    bool answered = waitUntil(
        [&] { return call->done || page.phase == PageState::Phase::Lost || !*view; }, kReadBound);
    if (!*view) throw BrowserFailure("The browser is gone");
    if (!call->done) g_cancellable_cancel(cancel.get());
    checkReadable(page);
    if (!answered) {
        // An endless script holds the web process; only a new one lets the next page load.
        page.phase = PageState::Phase::Lost;
        page.lostReason = "The page did not answer within 5 seconds";
        webkit_web_view_terminate_web_process(*view);
        throw BrowserFailure(page.lostReason);
    }
    if (call->error) {
        std::string message = call->error->message ? call->error->message : "unknown error";
        throw DocumentFailure("The page could not be read: " + message);
    }
    if (!call->value) throw DocumentFailure("The page could not be read");
    return std::move(call->value);
}

WebKitWebView* WebDocument::view() const {
    auto alive = view_.lock();
    if (!alive || !*alive) throw BrowserFailure("The browser is gone");
    return *alive;
}

std::string WebDocument::readyState() {
    view();
    checkReadable(*page_);
    switch (page_->phase) {
        case PageState::Phase::Pending:
            return "loading";
        case PageState::Phase::Failed:
            return "complete";
        default:
            break;
    }
    if (!page_->html && page_->readyState != "loading")
        throw DocumentFailure("The document is not an HTML document");
    return page_->stopped ? "complete" : page_->readyState;
}

std::string WebDocument::url() {
    view();
    checkReadable(*page_);
    if (page_->phase == PageState::Phase::Failed) return page_->failedAddress;
    if (page_->phase == PageState::Phase::Pending) return page_->address;
    auto value = evaluateInPage(view_.lock(), *page_, kUrlScript);
    GChars text(jsc_value_to_string(value.get()));
    return text ? std::string(text.get()) : std::string();
}

std::string WebDocument::bodyMarkup() {
    view();
    checkReadable(*page_);
    if (page_->phase == PageState::Phase::Failed) return {};
    if (page_->phase == PageState::Phase::Pending)
        throw DocumentFailure("The document has not arrived yet");
    auto value = evaluateInPage(view_.lock(), *page_, kBodyScript);
    if (jsc_value_is_undefined(value.get()))
        throw DocumentFailure("The document is not an HTML document");
    if (jsc_value_is_null(value.get())) throw DocumentFailure("The document has no body");
    GChars text(jsc_value_to_string(value.get()));
    return text ? std::string(text.get()) : std::string();
}

}  // namespace nuvra
