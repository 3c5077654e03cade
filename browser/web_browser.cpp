#include "browser/web_browser.h"

#include <glib.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "engine/failure.h"

namespace nuvra {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long one read of the page (its markup, its address) may take.
constexpr milliseconds kReadBound{5000};

// What one web process may hold before WebKit ends it.
constexpr guint kWebProcessMemoryLimitMb = 1024;

// Our scripts run in a world of their own, so a page can neither call our message handler
// nor replace the DOM functions we read through.
constexpr char kWorld[] = "nuvra";
constexpr char kStateChannel[] = "nuvraState";

// Reports the initial ready state and every change. The token tells one document from the
// next: a late report from the page we left must not speak for the new one.
constexpr char kStateScript[] = R"js(
(() => {
    const token = Math.random().toString(36).slice(2) + Date.now().toString(36);
    const report = () => {
        const d = document;
        const root = d.documentElement;
        const html = d instanceof HTMLDocument ||
            (root !== null && root.namespaceURI === 'http://www.w3.org/1999/xhtml');
        window.webkit.messageHandlers.nuvraState.postMessage(
            token + ' ' + (html ? 'html' : 'other') + ' ' + d.readyState);
    };
    report();
    window.addEventListener('readystatechange', report, true);
    document.addEventListener('readystatechange', report, true);
})();
)js";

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

constexpr char kNotFoundPage[] =
    "<!DOCTYPE html><html><head><title>Not found</title></head>"
    "<body><h1>Not found</h1><p>There is no such page.</p></body></html>";

constexpr char kBuiltInDomain[] = "nuvra.example";

struct GObjectDeleter {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GUriDeleter {
    void operator()(GUri* u) const {
        if (u) g_uri_unref(u);
    }
};
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

struct SourceDeleter {
    void operator()(GSource* s) const {
        g_source_destroy(s);
        g_source_unref(s);
    }
};

struct UserScriptDeleter {
    void operator()(WebKitUserScript* s) const {
        if (s) webkit_user_script_unref(s);
    }
};

struct MemoryPressureSettingsDeleter {
    void operator()(WebKitMemoryPressureSettings* s) const {
        if (s) webkit_memory_pressure_settings_free(s);
    }
};

struct ProxySettingsDeleter {
    void operator()(WebKitNetworkProxySettings* s) const {
        if (s) webkit_network_proxy_settings_free(s);
    }
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The scheme of an address, lower-cased, or empty when the text has none. "host:8080/x"
// has none: a scheme never has a digit right after its colon.
std::string schemeOf(std::string_view address) {
    if (address.empty() || !g_ascii_isalpha(address[0])) return {};
    for (std::size_t i = 1; i < address.size(); ++i) {
        char c = address[i];
        if (c == ':') {
            if (i + 1 < address.size() && g_ascii_isdigit(address[i + 1])) return {};
            return lower(address.substr(0, i));
        }
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

bool isWebScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

bool isAboutBlank(std::string_view address) {
    return lower(address) == "about:blank";
}

// The host of an http(s) address, lower-cased, or empty.
std::string webHost(const char* uri) {
    if (!uri) return {};
    GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return {};
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    if (!scheme || !host || !isWebScheme(lower(scheme))) return {};
    return lower(host);
}

bool isBuiltInHost(std::string_view host) {
    std::string_view domain = kBuiltInDomain;
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// Runs the default main context until done() holds or the bound runs out. Blocks in the
// loop while nothing is pending; the timer only wakes it. Returns whether done() held.
template <typename Done>
bool waitUntil(Done done, milliseconds bound) {
    GMainContext* context = g_main_context_default();
    const auto deadline = steady_clock::now() + bound;
    while (!done()) {
        auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return done();
        std::unique_ptr<GSource, SourceDeleter> timer(
            g_timeout_source_new(static_cast<guint>(left.count())));
        g_source_set_callback(
            timer.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer.get(), context);
        g_main_context_iteration(context, TRUE);
    }
    return true;
}

}  // namespace

// What one navigation's document handle sees. The browser updates it as the page goes on.
struct PageState {
    enum class Phase {
        Pending,    // nothing of the page has arrived yet
        Committed,  // the page is there; its own ready state counts
        Failed,     // the load ended before anything arrived
        Lost,       // the web process went away
        Replaced,   // a later navigation took the view
    };
    Phase phase = Phase::Pending;
    // Until the load has started, events in flight still belong to the page we are leaving.
    bool started = false;
    bool stopped = false;
    bool html = true;
    std::string readyState = "loading";
    std::string address;  // as navigated to
    std::string failedAddress;
    std::string lostReason;
};

struct BrowserCore {
    BrowserCore();
    ~BrowserCore();

    void navigate(std::string_view address);
    int readyState() const;
    void stop();
    void loadBuiltIn(const std::string& uri);

    // Runs a script in our world and waits for its value, at most kReadBound.
    GPtr<JSCValue> evaluate(const std::shared_ptr<PageState>& page, const char* script);
    void checkReadable(const PageState& page) const;

    // Signal handlers. None of them may let an exception out.
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void loadChanged(WebKitLoadEvent event);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self);
    static gboolean onTlsErrors(WebKitWebView*, const char* uri, GTlsCertificate*,
                                GTlsCertificateFlags, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
    static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                             gpointer self);
    void terminated(WebKitWebProcessTerminationReason reason);
    static void onStateMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    static void onDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer);

    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void stateMessage(const std::string& text);

    GPtr<WebKitWebContext> context_;
    GPtr<WebKitNetworkSession> session_;
    GPtr<WebKitUserContentManager> content_;
    GPtr<WebKitWebView> view_;
    Gtk::Widget* widget_ = nullptr;  // owned by the view
    BuiltInPages builtIn_;
    // The built-in page being loaded: its own navigation must pass the policy check.
    std::string builtInUri_;
    std::shared_ptr<PageState> page_ = std::make_shared<PageState>();
    std::string token_;         // the current document's
    std::string retiredToken_;  // the document before it
    // Tells documents whether the browser still exists.
    std::shared_ptr<BrowserCore*> self_ = std::make_shared<BrowserCore*>(this);
};

namespace {

class WebDocument : public Document {
  public:
    WebDocument(std::weak_ptr<BrowserCore*> browser, std::shared_ptr<PageState> page)
        : browser_(std::move(browser)), page_(std::move(page)) {}

    std::string readyState() override {
        impl().checkReadable(*page_);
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

    std::string url() override {
        auto& b = impl();
        b.checkReadable(*page_);
        if (page_->phase == PageState::Phase::Failed) return page_->failedAddress;
        if (page_->phase == PageState::Phase::Pending) return page_->address;
        auto value = b.evaluate(page_, kUrlScript);
        GChars text(jsc_value_to_string(value.get()));
        return text ? std::string(text.get()) : std::string();
    }

    std::string bodyMarkup() override {
        auto& b = impl();
        b.checkReadable(*page_);
        if (page_->phase == PageState::Phase::Failed) return {};
        if (page_->phase == PageState::Phase::Pending)
            throw DocumentFailure("The document has not arrived yet");
        auto value = b.evaluate(page_, kBodyScript);
        if (jsc_value_is_undefined(value.get()))
            throw DocumentFailure("The document is not an HTML document");
        if (jsc_value_is_null(value.get())) throw DocumentFailure("The document has no body");
        GChars text(jsc_value_to_string(value.get()));
        return text ? std::string(text.get()) : std::string();
    }

  private:
    BrowserCore& impl() const {
        auto alive = browser_.lock();
        if (!alive || !*alive) throw BrowserFailure("The browser is gone");
        return **alive;
    }

    std::weak_ptr<BrowserCore*> browser_;
    std::shared_ptr<PageState> page_;
};

}  // namespace

BrowserCore::BrowserCore() {
    // Pages are read once; nothing is worth keeping in memory for a second visit. The cache
    // model is one setting for the whole program, and a context sizes its cache of web
    // processes (one kept per site visited) from the model in force when it is made: set
    // later, a long run would keep some thirty of them. So the model is set, through
    // WebKit's default context, before ours exists.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsDeleter> memory(
        webkit_memory_pressure_settings_new());
    // A web process past the kill threshold is ended, and the line fails; far above what an
    // ordinary page takes, and room for a very large one to be read.
    webkit_memory_pressure_settings_set_memory_limit(memory.get(), kWebProcessMemoryLimitMb);
    // Each threshold must stay above the one below it: the strict one is raised first.
    webkit_memory_pressure_settings_set_strict_threshold(memory.get(), 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory.get(), 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory.get(), 1.0);
    // Reading the resident size is cheap; a page that allocates fast gets little time past it.
    webkit_memory_pressure_settings_set_poll_interval(memory.get(), 0.5);
    context_.reset(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory.get(), nullptr)));

    session_.reset(webkit_network_session_new_ephemeral());
    webkit_network_session_set_tls_errors_policy(session_.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    g_signal_connect(session_.get(), "download-started", G_CALLBACK(onDownload), this);

    content_.reset(webkit_user_content_manager_new());
    std::unique_ptr<WebKitUserScript, UserScriptDeleter> script(webkit_user_script_new_for_world(
        kStateScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
    webkit_user_content_manager_register_script_message_handler(content_.get(), kStateChannel,
                                                                kWorld);
    g_signal_connect(content_.get(), "script-message-received::nuvraState",
                     G_CALLBACK(onStateMessage), this);

    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
        "user-content-manager", content_.get(), "settings", settings.get(), nullptr));
    g_object_ref_sink(view);
    view_.reset(view);

    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermission), this);
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onTerminated), this);

    widget_ = Glib::wrap(GTK_WIDGET(view));
    // Until the first navigation, the browser holds WebKit's own empty page.
    page_->phase = PageState::Phase::Committed;
    page_->started = true;
    page_->readyState = "complete";
    page_->address = "about:blank";
}

BrowserCore::~BrowserCore() {
    *self_ = nullptr;
    // The handlers must not outlive us; the view may, inside its parent.
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    g_signal_handlers_disconnect_by_data(session_.get(), this);
    webkit_web_view_stop_loading(view_.get());
}

void BrowserCore::navigate(std::string_view text) {
    std::string address(text);
    std::string scheme = schemeOf(address);
    if (scheme.empty()) {
        address = "http://" + address;
        scheme = "http";
    }

    if (page_->phase == PageState::Phase::Pending || page_->phase == PageState::Phase::Committed)
        page_->phase = PageState::Phase::Replaced;
    page_ = std::make_shared<PageState>();
    page_->address = address;

    if (isAboutBlank(address)) {
        webkit_web_view_load_uri(view_.get(), "about:blank");
        return;
    }
    if (!isWebScheme(scheme)) {
        // Refused without asking WebKit: the page counts as one that could not be loaded.
        // The load before it must not go on to take the view.
        webkit_web_view_stop_loading(view_.get());
        page_->started = true;
        page_->phase = PageState::Phase::Failed;
        page_->failedAddress = address;
        return;
    }
    if (isBuiltInHost(webHost(address.c_str()))) {
        loadBuiltIn(address);
        return;
    }
    webkit_web_view_load_uri(view_.get(), address.c_str());
}

void BrowserCore::loadBuiltIn(const std::string& uri) {
    std::optional<std::string> html;
    try {
        if (builtIn_) html = builtIn_(uri);
    } catch (const std::exception&) {
        html.reset();
    }
    builtInUri_ = uri;
    webkit_web_view_load_alternate_html(view_.get(), html ? html->c_str() : kNotFoundPage,
                                        uri.c_str(), uri.c_str());
}

int BrowserCore::readyState() const {
    // WebKit only reports a load as started once the request has gone round; until then our
    // own flag says that a navigation is on its way.
    bool busy = (page_->phase == PageState::Phase::Pending && !page_->started) ||
                webkit_web_view_is_loading(view_.get());
    return busy ? 1 : kReadyStateComplete;
}

void BrowserCore::stop() {
    // A web process that did not act on the last stop, or that WebKit found unresponsive, is
    // stuck (an endless script); only a new one lets the next page load.
    if (webkit_web_view_is_loading(view_.get()) &&
        (page_->stopped || !webkit_web_view_get_is_web_process_responsive(view_.get()))) {
        webkit_web_view_terminate_web_process(view_.get());
    } else {
        webkit_web_view_stop_loading(view_.get());
    }
    page_->stopped = true;
    page_->started = true;
    if (page_->phase == PageState::Phase::Pending) {
        page_->phase = PageState::Phase::Failed;
        page_->failedAddress = page_->address;
    }
}

void BrowserCore::checkReadable(const PageState& page) const {
    switch (page.phase) {
        case PageState::Phase::Lost:
            throw BrowserFailure(page.lostReason);
        case PageState::Phase::Replaced:
            throw DocumentFailure("The page was left for another one");
        default:
            break;
    }
}

GPtr<JSCValue> BrowserCore::evaluate(const std::shared_ptr<PageState>& page, const char* script) {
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
        view_.get(), script, -1, kWorld, nullptr, cancel.get(),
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

    auto alive = self_;
    bool answered = waitUntil(
        [&] { return call->done || page->phase == PageState::Phase::Lost || !*alive; }, kReadBound);
    if (!*alive) throw BrowserFailure("The browser is gone");
    if (!call->done) g_cancellable_cancel(cancel.get());
    checkReadable(*page);
    if (!answered) {
        // An endless script holds the web process; only a new one lets the next page load.
        page->phase = PageState::Phase::Lost;
        page->lostReason = "The page did not answer within 5 seconds";
        webkit_web_view_terminate_web_process(view_.get());
        throw BrowserFailure(page->lostReason);
    }
    if (call->error) {
        std::string message = call->error->message ? call->error->message : "unknown error";
        throw DocumentFailure("The page could not be read: " + message);
    }
    if (!call->value) throw DocumentFailure("The page could not be read");
    return std::move(call->value);
}

void BrowserCore::stateMessage(const std::string& text) {
    // "<token> <html|other> <state>"
    auto first = text.find(' ');
    auto second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second == std::string::npos) return;
    std::string token = text.substr(0, first);
    std::string kind = text.substr(first + 1, second - first - 1);
    std::string state = text.substr(second + 1);
    if (token == retiredToken_) return;
    if (page_->phase != PageState::Phase::Committed) return;
    if (token_.empty()) token_ = token;
    if (token != token_) return;
    page_->html = kind == "html";
    page_->readyState = state;
}

void BrowserCore::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    try {
        static_cast<BrowserCore*>(data)->loadChanged(event);
    } catch (...) {
        // The page's state stays as it was; the run's bound ends any wait on it.
    }
}

void BrowserCore::loadChanged(WebKitLoadEvent event) {
    auto& page = *page_;
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            page.started = true;
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (!page.started || page.phase == PageState::Phase::Failed ||
                page.phase == PageState::Phase::Lost)
                break;
            // A new document: the page's own navigations land here too.
            page.phase = PageState::Phase::Committed;
            page.readyState = "loading";
            page.html = true;
            retiredToken_ = token_;
            token_.clear();
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!page.started) break;
            builtInUri_.clear();
            // Finished means the load event has fired, whatever the reports say. A page still
            // waiting is left alone: this may be the end of the load its navigation cancelled.
            if (page.phase == PageState::Phase::Committed) page.readyState = "complete";
            break;
        default:
            break;
    }
}

gboolean BrowserCore::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                   gpointer data) {
    auto& page = *static_cast<BrowserCore*>(data)->page_;
    // A cancelled load is one we ended: by stop(), which marks the page itself, or by a new
    // navigation, whose page this failure must not reach.
    const bool cancelled =
        error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!cancelled && page.started && page.phase == PageState::Phase::Pending) {
        page.phase = PageState::Phase::Failed;
        try {
            page.failedAddress = uri ? uri : page.address;
        } catch (...) {
            page.failedAddress.clear();
        }
    }
    // Handled: WebKit's own error page is never shown.
    return TRUE;
}

gboolean BrowserCore::onTlsErrors(WebKitWebView* view, const char* uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer data) {
    // No certificate prompt: the load counts as failed.
    onLoadFailed(view, WEBKIT_LOAD_STARTED, uri, nullptr, data);
    return TRUE;
}

gboolean BrowserCore::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    try {
        return static_cast<BrowserCore*>(data)->decidePolicy(decision, type);
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

gboolean BrowserCore::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string scheme = schemeOf(uri ? uri : "");
            // No page, in any frame, reaches the user's files.
            if (scheme == "file") {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            std::string host = webHost(uri);
            if (!host.empty() && isBuiltInHost(host) && builtInUri_ != uri) {
                // Never on the network: the page comes from our own table.
                webkit_policy_decision_ignore(decision);
                loadBuiltIn(uri);
                return TRUE;
            }
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            auto* response = webkit_response_policy_decision_get_response(response_decision);
            bool mainFrame =
                webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
            const char* uri = webkit_uri_response_get_uri(response);
            std::string scheme = schemeOf(uri ? uri : "");
            if (scheme == "file" || (mainFrame && !isWebScheme(scheme) && !isAboutBlank(uri))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            bool attachment = false;
            if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
                char* disposition = nullptr;
                if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
                    GChars owned(disposition);
                    attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
                }
            }
            // Whatever WebKit would download is dropped instead: nothing reaches the disk.
            if (attachment ||
                !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

GtkWidget* BrowserCore::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // No popups: window.open gets null.
    return nullptr;
}

gboolean BrowserCore::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            // The page may always be left.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        default:
            // An alert needs no answer; a prompt without text answers null.
            break;
    }
    return TRUE;
}

gboolean BrowserCore::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean BrowserCore::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                     gpointer) {
    auto scheme = webkit_authentication_request_get_scheme(request);
    if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
        scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED ||
        webkit_authentication_request_is_for_proxy(request)) {
        webkit_authentication_request_cancel(request);
    } else {
        // Going on without credentials shows the page the server sends with its 401.
        webkit_authentication_request_authenticate(request, nullptr);
    }
    return TRUE;
}

void BrowserCore::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    try {
        static_cast<BrowserCore*>(data)->terminated(reason);
    } catch (...) {
        // Only the reason's text can fail; the page is marked lost before it.
    }
}

void BrowserCore::terminated(WebKitWebProcessTerminationReason reason) {
    auto& page = *page_;
    builtInUri_.clear();
    token_.clear();
    retiredToken_.clear();
    page.started = true;
    // A page that never arrived, or was left, needs no web process to be read.
    if (page.phase != PageState::Phase::Pending && page.phase != PageState::Phase::Committed)
        return;
    page.phase = PageState::Phase::Lost;
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            page.lostReason = "The web process ran out of memory";
            break;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            page.lostReason = "The web process was ended";
            break;
        default:
            page.lostReason = "The web process crashed";
            break;
    }
}

void BrowserCore::onStateMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    try {
        GChars text(jsc_value_to_string(value));
        if (text) static_cast<BrowserCore*>(data)->stateMessage(text.get());
    } catch (...) {
        // A lost report only delays the page until its load finishes.
    }
}

void BrowserCore::onDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

struct WebBrowser::Impl {
    BrowserCore core;
};

WebBrowser::WebBrowser() : impl_(std::make_unique<Impl>()) {}

WebBrowser::~WebBrowser() = default;

Gtk::Widget& WebBrowser::widget() {
    return *impl_->core.widget_;
}

void WebBrowser::setBuiltInPages(BuiltInPages pages) {
    impl_->core.builtIn_ = std::move(pages);
}

void WebBrowser::useProxy(std::string_view proxyUri) {
    const std::string uri(proxyUri);
    const char* direct[] = {"127.0.0.1", "localhost", nullptr};
    std::unique_ptr<WebKitNetworkProxySettings, ProxySettingsDeleter> settings(
        webkit_network_proxy_settings_new(uri.c_str(), direct));
    webkit_network_session_set_proxy_settings(impl_->core.session_.get(),
                                              WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
}

void WebBrowser::navigate(std::string_view address) {
    impl_->core.navigate(address);
}

int WebBrowser::readyState() {
    return impl_->core.readyState();
}

std::shared_ptr<Document> WebBrowser::document() {
    return std::make_shared<WebDocument>(impl_->core.self_, impl_->core.page_);
}

void WebBrowser::stop() {
    impl_->core.stop();
}

}  // namespace nuvra
