#include "browser/web_document.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "browser/given_time.h"
#include "browser/page_links.h"
#include "common/glib_loop.h"
#include "engine/failure.h"

namespace nuvra {
namespace {

using std::chrono::milliseconds;

using Steady = std::chrono::steady_clock;

// How long one read of the page (its address, its markup or one part of it) may wait with
// no sign of progress, and how long it may wait in all while the web process grows. Both
// count the time the page was given (GivenTime): on a busy machine the page's threads stand
// in line for a core, and a large page that is read in 17 s alone takes minutes there.
constexpr milliseconds kReadBound{5000};
constexpr milliseconds kReadCeiling{60000};
// However little of the machine the page gets, a read ends after this much wall time.
constexpr milliseconds kReadWallCeiling{300000};
// Progress is growth of the web process's resident size to new heights, by at least this
// much in each of two windows in a row of the time it was given: laying out a large page
// adds some 15 to 150 MB in such a second, but less while it is still working out styles;
// an endless script that does not allocate adds nothing.
constexpr milliseconds kProgressWindow{1000};
constexpr long kProgressKb = 2 * 1024;
constexpr int kGrowingWindows = 2;
// A larger body is not read: ordinary markup stays far below it, and holding more would
// cost more memory than one page may.
constexpr double kMaxMarkupUnits = 128e6;
// A longer markup comes over in parts of at most this many UTF-16 units. A script's value
// costs more per byte the larger it is (a 4 MB string takes some 20 times as long as a 1 MB
// one), and no single value on its way, in the web process, between the processes or in our
// own JavaScript heap, should be as large as the page.
constexpr int kPartUnits = 1024 * 1024;
// A page that came with at least this many bytes and gives no answer within the read's
// bound, growing too little to count as progress, is taken to be too large to read rather
// than held by a script: WebKit lays out 64 MB of text in one word for some 30 s on its
// main thread, growing in fits, and no read gets through until it is done.
constexpr std::int64_t kLargeBodyBytes = 32 << 20;

// The document's address, then what its body gave: undefined for a document that is not
// HTML; null for one without a body; a string, the whole markup. A longer markup stays in
// our world, and the value is its length in UTF-16 units (-1 when the engine cannot make a
// string that long); nuvraPart then hands it over. One script, so that the markup is that of
// the document the checks were made on, and so that the address the line names costs no
// second trip to the web process.
constexpr char kBodyScript[] = R"js(
(() => {
    const d = document;
    const read = () => {
        const root = d.documentElement;
        if (!(d instanceof HTMLDocument) &&
            !(root !== null && root.namespaceURI === 'http://www.w3.org/1999/xhtml'))
            return undefined;
        if (!d.body) return null;
        let markup;
        try {
            markup = d.body.innerHTML;
        } catch (e) {
            return -1;
        }
        if (markup.length <= PART_UNITS) return markup;
        globalThis.nuvraMarkup = markup;
        // One part, never splitting a surrogate pair; null once the markup is gone.
        globalThis.nuvraPart = (from, units) => {
            const s = globalThis.nuvraMarkup;
            if (typeof s !== 'string') return null;
            let end = Math.min(s.length, from + units);
            if (end < s.length) {
                const c = s.charCodeAt(end - 1);
                if (c >= 0xD800 && c < 0xDC00) --end;
            }
            return s.substring(from, end).toWellFormed();
        };
        return markup.length;
    };
    return [d.URL, read()];
})()
)js";

constexpr char kReleaseScript[] = "delete globalThis.nuvraMarkup;";

constexpr char kUrlScript[] = "document.URL";

// How many UTF-16 units the UTF-8 text stands for: one for each character, two for each one
// past U+FFFF (a four-byte sequence).
std::size_t utf16Units(const char* bytes, std::size_t size) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

// As bytes: a NUL in the markup must not end it.
std::string stringOf(JSCValue* value) {
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    const auto* data =
        bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    return data ? std::string(data, size) : std::string();
}

// The engine reads a ready state as the document's own text.
std::string textOf(ReadyState state) {
    switch (state) {
        case ReadyState::Loading:
            return "loading";
        case ReadyState::Interactive:
            return "interactive";
        case ReadyState::Complete:
            break;
    }
    return "complete";
}

std::string millions(double units) {
    return std::to_string(static_cast<long long>(units / 1e6 + 0.5)) + " million";
}

// How many bytes the page's own response says it has; 0 when it does not say.
std::int64_t declaredBytes(WebKitWebView* view) {
    WebKitWebResource* resource = view ? webkit_web_view_get_main_resource(view) : nullptr;
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    return response ? static_cast<std::int64_t>(webkit_uri_response_get_content_length(response))
                    : 0;
}

// Drops the markup we kept in the page's world, without waiting: on every way out of a read.
class KeptMarkup {
  public:
    explicit KeptMarkup(ViewLink view) : view_(std::move(view)) {}
    ~KeptMarkup() {
        if (*view_)
            webkit_web_view_evaluate_javascript(*view_, kReleaseScript, -1, kScriptWorld, nullptr,
                                                nullptr, nullptr, nullptr);
    }
    KeptMarkup(const KeptMarkup&) = delete;
    KeptMarkup& operator=(const KeptMarkup&) = delete;

  private:
    ViewLink view_;
};

}  // namespace

void checkReadable(const PageState& page) {
    switch (page.phase()) {
        case PageState::Phase::Lost:
            if (page.lostToCrash()) throw CrashFailure(page.lostReason());
            throw BrowserFailure(page.lostReason());
        case PageState::Phase::Replaced:
            throw DocumentFailure("The page was left for another one");
        default:
            break;
    }
}

GPtr<JSCValue> evaluateInPage(const ViewLink& view, PageState& page, const char* script,
                              const MemoryWatcher& watcher) {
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

    // A page still laying itself out after its load holds the web process's main thread as
    // an endless script does, and both keep its CPU busy; but only the page that builds
    // something grows the process's resident size to new heights. The read waits while it
    // does, up to its ceiling. These times are on the page's given time, from the start of
    // the read; the wall clock bounds the read only as a last resort.
    const auto wallCeiling = Steady::now() + kReadWallCeiling;
    GivenTime given([&watcher] { return watcher.webProcesses(); });
    using Given = Steady::duration;
    Given deadline = kReadBound;
    const Given ceiling = kReadCeiling;
    Given nextLook = kProgressWindow;
    long highKb = watcher.largestWebProcessKb();
    int growing = 0;
    bool progressed = false;
    auto ended = [&] { return call->done || page.phase() == PageState::Phase::Lost || !*view; };
    bool answered = false;
    for (;;) {
        // The given time runs at most as fast as the wall clock: waiting what is left of it
        // on the wall clock never overshoots.
        const Given until = std::min({deadline, ceiling, nextLook});
        const auto wait = std::min(until - given.elapsed(), wallCeiling - Steady::now());
        answered = iterateUntil(
            ended, std::chrono::ceil<milliseconds>(std::max(wait, Steady::duration{})));
        const Given after = given.elapsed();
        if (answered || after >= ceiling || Steady::now() >= wallCeiling) break;
        if (after >= nextLook) {
            const long kb = watcher.largestWebProcessKb();
            growing = kb >= highKb + kProgressKb ? growing + 1 : 0;
            highKb = std::max(highKb, kb);
            if (growing >= kGrowingWindows) {
                progressed = true;
                deadline = after + kReadBound;
            }
            nextLook = after + kProgressWindow;
        }
        if (after >= deadline) break;
    }
    if (!*view) throw BrowserFailure("The browser is gone");
    if (!call->done) g_cancellable_cancel(cancel.get());
    checkReadable(page);
    if (!answered) {
        // An endless script holds the web process; only a new one lets the next page load.
        const auto waited = progressed ? given.elapsed() : Steady::duration(kReadBound);
        page.lose(PageState::Loss::Bound,
                  "The page did not answer within " +
                      std::to_string(std::chrono::round<std::chrono::seconds>(waited).count()) +
                      " seconds");
        webkit_web_view_terminate_web_process(*view);
        throw BrowserFailure(page.lostReason());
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
    if (page_->pending()) return textOf(ReadyState::Loading);
    if (page_->phase() == PageState::Phase::Failed) return textOf(ReadyState::Complete);
    if (!page_->html() && page_->readyState() != ReadyState::Loading)
        throw DocumentFailure("The document is not an HTML document");
    return textOf(page_->stopped() ? ReadyState::Complete : page_->readyState());
}

std::string WebDocument::url() {
    view();
    checkReadable(*page_);
    if (page_->phase() == PageState::Phase::Failed) return page_->failedAddress();
    if (page_->pending()) return page_->address();
    if (readAddress_) return *readAddress_;
    auto value = evaluateInPage(view_.lock(), *page_, kUrlScript, *watcher_);
    GChars text(jsc_value_to_string(value.get()));
    return text ? std::string(text.get()) : std::string();
}

std::vector<PageLink> WebDocument::links() {
    view();
    checkReadable(*page_);
    if (page_->phase() == PageState::Phase::Failed) return {};
    if (page_->pending()) throw DocumentFailure("The document has not arrived yet");
    auto value = evaluateInPage(view_.lock(), *page_, kLinksScript, *watcher_);
    if (!jsc_value_is_string(value.get())) throw DocumentFailure("The page could not be read");
    const std::string all = stringOf(value.get());
    value.reset();
    return parseLinks(all);
}

std::string WebDocument::bodyMarkup() {
    view();
    checkReadable(*page_);
    if (page_->phase() == PageState::Phase::Failed) return {};
    if (page_->pending()) throw DocumentFailure("The document has not arrived yet");
    const ViewLink link = view_.lock();
    static const std::string script = [] {
        std::string text = kBodyScript;
        const std::string key = "PART_UNITS";
        text.replace(text.find(key), key.size(), std::to_string(kPartUnits));
        return text;
    }();
    // Taken before the read: a read past its bound ends the web process, and its resource.
    const std::int64_t bytes = declaredBytes(*link);
    GPtr<JSCValue> read;
    try {
        read = evaluateInPage(link, *page_, script.c_str(), *watcher_);
    } catch (const BrowserFailure&) {
        if (page_->phase() == PageState::Phase::Lost && page_->loss() == PageState::Loss::Bound &&
            bytes >= kLargeBodyBytes)
            throw LimitFailure(
                "The page body is too large to read (" + millions(static_cast<double>(bytes)) +
                " bytes, still being laid out after " +
                std::to_string(std::chrono::round<std::chrono::seconds>(kReadBound).count()) +
                " seconds)");
        throw;
    }
    if (!jsc_value_is_array(read.get())) throw DocumentFailure("The page could not be read");
    GPtr<JSCValue> address(jsc_value_object_get_property_at_index(read.get(), 0));
    GPtr<JSCValue> value(jsc_value_object_get_property_at_index(read.get(), 1));
    read.reset();
    if (address && jsc_value_is_string(address.get())) readAddress_ = stringOf(address.get());
    address.reset();
    if (!value) throw DocumentFailure("The page could not be read");
    if (jsc_value_is_undefined(value.get()))
        throw DocumentFailure("The document is not an HTML document");
    if (jsc_value_is_null(value.get())) throw DocumentFailure("The document has no body");
    if (jsc_value_is_string(value.get())) return stringOf(value.get());

    // A long markup, kept in the page's world until we have it. From here on, a read that
    // runs past its bound or the web process's memory means a body too large to read.
    KeptMarkup kept(link);
    const double units = jsc_value_to_double(value.get());
    value.reset();
    if (units < 0 || units > kMaxMarkupUnits) {
        std::string message =
            "The page body is too large to read (" +
            (units < 0 ? std::string("more than 2000 million") : millions(units)) +
            " characters; at most " + millions(kMaxMarkupUnits) + " are read)";
        // Such a page can still be building its body, and would hold the web process through
        // the next line's load: that line starts in a fresh one.
        if (*link) webkit_web_view_terminate_web_process(*link);
        throw LimitFailure(message);
    }
    try {
        const auto total = static_cast<std::size_t>(units);
        std::string markup;
        // Exact for ASCII, the bulk of any markup: the text is never moved while it grows.
        markup.reserve(total);
        for (std::size_t done = 0; done < total;) {
            const std::string call =
                "nuvraPart(" + std::to_string(done) + "," + std::to_string(kPartUnits) + ")";
            auto part = evaluateInPage(link, *page_, call.c_str(), *watcher_);
            if (!jsc_value_is_string(part.get()))
                throw DocumentFailure("The page changed while it was read");
            const std::string text = stringOf(part.get());
            const std::size_t read = utf16Units(text.data(), text.size());
            if (read == 0) throw DocumentFailure("The page changed while it was read");
            markup += text;
            done += read;
        }
        return markup;
    } catch (const BrowserFailure& e) {
        if (page_->phase() == PageState::Phase::Lost && page_->lostToLimit())
            throw LimitFailure("The page body is too large to read. " + std::string(e.what()));
        throw;
    }
}

}  // namespace nuvra
