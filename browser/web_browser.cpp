#include "browser/web_browser.h"

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "browser/address.h"
#include "browser/given_time.h"
#include "browser/page_policy.h"
#include "browser/page_state.h"
#include "browser/subresource_filter.h"
#include "browser/web_document.h"
#include "browser/web_process.h"
#include "common/glib_ptr.h"
#include "common/uri.h"

namespace nuvra {
namespace {

constexpr char kStateChannel[] = "nuvraState";
// How long a navigation waits for the end of a network process that WebKit has reported
// lost: the process is gone within milliseconds of that report.
constexpr std::chrono::milliseconds kNetworkEndWait{250};
// How long a navigation may go without its page arriving before the web process is asked
// whether it still answers, and how long it then has to answer. A page we left can hold the
// one web process with a script that does not yield as it is hidden; a slow server holds
// nothing, and the process answers within milliseconds. The answer's time is the time the
// processes were given (GivenTime): on a busy machine an idle process may stand in line for
// a core for seconds before it can answer.
constexpr guint kBusyLookMs = 3000;
constexpr std::chrono::milliseconds kBusyAnswer{2000};
// However little of the machine the processes get, the answer is awaited no longer.
constexpr std::chrono::milliseconds kBusyAnswerWall{30000};
// How often a page on its way looks at the memory watcher's count of network process ends;
// the watcher counts an end within a tick of its own, at most a tenth of a second.
constexpr guint kNetworkLookMs = 50;

using Phase = PageState::Phase;

// WebKit's own error for a load it could not go on with; its domain has no public quark.
bool isInternalError(const GError* error) {
    return error && error->code == 300 &&
           g_strcmp0(g_quark_to_string(error->domain), "WebKitErrorDomain") == 0;
}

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

constexpr char kNotFoundPage[] =
    "<!DOCTYPE html><html><head><title>Not found</title></head>"
    "<body><h1>Not found</h1><p>There is no such page.</p></body></html>";

struct UserScriptUnref {
    void operator()(WebKitUserScript* s) const {
        if (s) webkit_user_script_unref(s);
    }
};

struct ProxySettingsFree {
    void operator()(WebKitNetworkProxySettings* s) const {
        if (s) webkit_network_proxy_settings_free(s);
    }
};

struct FeatureListUnref {
    void operator()(WebKitFeatureList* l) const {
        if (l) webkit_feature_list_unref(l);
    }
};

// Nearly every line of a list is a site the line before did not use, and WebKit would start
// a fresh sandboxed web process for each (about half a second a line), since no process is
// kept for reuse. Pages of different sites then run one after another in one process; it
// holds nothing of the user's (the session is ephemeral, nobody is logged in, cookies stay in
// the network process), and the sandbox stays on. The back-forward cache stays off, so a
// page left behind is not kept in it.
void keepOneWebProcessAcrossSites(WebKitSettings* settings) {
    std::unique_ptr<WebKitFeatureList, FeatureListUnref> features(
        webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "ProcessSwapOnCrossSiteNavigation") ==
            0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

}  // namespace

// The view and what it knows of the page being loaded: navigation, load events, ready-state
// reports and the web process's end.
struct WebBrowser::Impl {
    Impl();
    ~Impl();

    void navigate(std::string_view address);
    void useSubresources(Subresources kind);
    // Puts the settled filter on the view's content, once.
    void takeFilter();
    void filterSettled();
    // Ends the web process before the next line when it has grown enough; WebKit starts a
    // fresh one for that line's load.
    // Also due when a network process has ended since the last navigation.
    void renewProcessIfDue(bool networkEnded);
    // Whether the web process, once it has served `lines` lines, has served enough of them
    // and grown enough to be started afresh.
    bool grownEnough(int lines) const;
    // The same renewal once the line before has been read and let go, so that the new
    // process has started up before the next line is sent: a process that is killed while
    // it starts up takes the whole program with it, and a line's own kill comes soon after
    // its navigation. Returns whether a new process is on its way.
    bool renewBetweenLines();
    // An http(s) address, from the built-in pages or the network.
    void load(const std::string& address);
    int readyState();
    void stop();
    bool divertible(const char* uri) const;
    void loadBuiltIn(const std::string& uri);
    // Sends our navigation again after another load dropped it, a few times at most.
    void retake();
    // The same from the main loop, once the signal that asks for it has returned, and only
    // if our navigation has not started by then.
    void retakeSoon();
    static gboolean onRetake(gpointer self);
    void asked(const char* uri, bool redirect);
    // Ends the web process when our page has not arrived after a while because the page we
    // left still holds it: it does not answer a script of ours. The navigation then goes to
    // a new process.
    void watchForBusyProcess();
    void stopBusyWatch();
    static gboolean onBusyLook(gpointer self);
    void askProcess();
    static gboolean onBusyAnswerDue(gpointer self);
    // Looks at the network process ends the watcher has counted while the page is pending:
    // WebKit can leave a load that such an end took with it neither failed nor finished.
    void watchNetwork();
    static gboolean onNetworkLook(gpointer self);

    // Signal handlers. None of them may let an exception out.
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void loadChanged(WebKitLoadEvent event);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self);
    static gboolean onTlsErrors(WebKitWebView*, const char* uri, GTlsCertificate*,
                                GTlsCertificateFlags, gpointer self);
    static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                             gpointer self);
    void terminated(WebKitWebProcessTerminationReason reason);
    static void onStateMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    void stateMessage(std::string_view text);

    // Ends any of our web processes past the memory cap; shared by every browser.
    std::shared_ptr<MemoryWatcher> memory_ = MemoryWatcher::shared();
    GPtr<WebKitWebContext> context_;
    GPtr<WebKitNetworkSession> session_;
    GPtr<WebKitUserContentManager> content_;
    GPtr<WebKitWebView> view_;
    // Declared after the view, so its handlers go before the view does.
    std::optional<PagePolicy> policy_;
    Gtk::Widget* widget_ = nullptr;  // owned by the view
    BuiltInPages builtIn_;
    // The built-in page the view is loading: its own navigation must pass the policy check.
    // The view's, not the page's: the load it names can outlast the page that asked for it,
    // and its late policy check must still pass.
    std::string builtInUri_;
    // Until the first navigation, the browser holds WebKit's own empty page.
    std::shared_ptr<PageState> page_ = std::make_shared<PageState>(PageState::blank());
    // Tells documents whether the view still exists.
    ViewLink link_;
    guint retakeSource_ = 0;
    guint busySource_ = 0;
    guint networkSource_ = 0;
    // Set by the web process's answer; shared with the call, which may outlive us.
    std::shared_ptr<bool> busyAnswer_;
    std::optional<GivenTime> busyClock_;  // since the process was asked
    std::chrono::steady_clock::time_point busyAskedAt_;
    // We are ending a process that held our page from arriving.
    bool endingBusy_ = false;
    // The current web process has given us a page: it has reported itself to WebKit, and
    // ending it cannot end its launch.
    bool processServed_ = false;
    ProcessRenewal renewal_;
    // Lines the current web process has served, and the least it held once settled.
    int linesOnProcess_ = 0;
    long settledKb_ = 0;
    // The network processes' ends counted at the last navigation.
    int networkEndsSeen_ = memory_->networkEndsNow();
    // WebKit reported a network process lost since the last navigation. The session's, not
    // the page's: a renewal of the web process between lines puts a page of its own in
    // between, and the next navigation still waits for that end.
    bool networkLost_ = false;
    std::shared_ptr<SubresourceFilter> filter_;
    bool filterTaken_ = false;
    std::shared_ptr<void> filterWait_;
    // Our load waits for the filter, which compiles while the home page shows: a page must
    // not fetch what it would block. Until it goes, every load event is the page we left's.
    bool deferred_ = false;
};

WebBrowser::Impl::Impl() : context_(makeWebContext()) {
    session_.reset(webkit_network_session_new_ephemeral());
    webkit_network_session_set_tls_errors_policy(session_.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);

    content_.reset(webkit_user_content_manager_new());
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new_for_world(
        kStateScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
    webkit_user_content_manager_register_script_message_handler(content_.get(), kStateChannel,
                                                                kScriptWorld);
    g_signal_connect(content_.get(), "script-message-received::nuvraState",
                     G_CALLBACK(onStateMessage), this);

    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // A page is read, not watched: composited layers would cost the web process a GL
    // context and a frame for every change, and where there is no GPU (a virtual display,
    // a remote desktop) every such frame is drawn in software, on both sides, while the line
    // waits for the load and the read. Pages look the same drawn without them.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
        "user-content-manager", content_.get(), "settings", settings.get(), nullptr));
    g_object_ref_sink(view);
    view_.reset(view);
    link_ = std::make_shared<WebKitWebView*>(view);
    // The context always swaps processes unless told otherwise, and only a change of a live
    // view's settings tells it: set on the settings before the view is made, it is ignored.
    keepOneWebProcessAcrossSites(webkit_web_view_get_settings(view));

    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onTerminated), this);
    policy_.emplace(view, session_.get(),
                    PagePolicy::Diverter{
                        [this](const char* uri) { return divertible(uri); },
                        [this](const std::string& uri) { loadBuiltIn(uri); },
                        [this] { retakeSoon(); },
                        [this](const char* uri, bool redirect) { asked(uri, redirect); },
                    });

    widget_ = Glib::wrap(GTK_WIDGET(view));
    useSubresources(Subresources::MarkupOnly);
}

WebBrowser::Impl::~Impl() {
    *link_ = nullptr;
    if (retakeSource_) g_source_remove(retakeSource_);
    if (networkSource_) g_source_remove(networkSource_);
    stopBusyWatch();
    // The handlers must not outlive us; the view may, inside its parent.
    policy_.reset();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    webkit_web_view_stop_loading(view_.get());
}

void WebBrowser::Impl::navigate(std::string_view text) {
    const std::string address = address::withScheme(text);
    const std::string scheme = address::schemeOf(address);

    deferred_ = false;
    page_->replace();
    // Counted now, not at the watcher's last tick: an end the page before was lost to must
    // not be taken for this page's.
    const int networkEnds = memory_->networkEndsNow(
        networkEndsSeen_, networkLost_ ? kNetworkEndWait : std::chrono::milliseconds::zero());
    networkLost_ = false;
    renewProcessIfDue(networkEnds != networkEndsSeen_);
    networkEndsSeen_ = networkEnds;
    auto page = std::make_shared<PageState>(address);
    page->follow(*page_);
    page_ = std::move(page);
    page_->setNetworkEndsAtSend(networkEnds);
    watchNetwork();

    if (address::isAboutBlank(address)) {
        webkit_web_view_load_uri(view_.get(), "about:blank");
        return;
    }
    if (!isWebScheme(scheme)) {
        // Refused without asking WebKit: the page counts as one that could not be loaded.
        // The load before it must not go on to take the view.
        webkit_web_view_stop_loading(view_.get());
        page_->fail(address);
        return;
    }
    load(address);
}

void WebBrowser::Impl::useSubresources(Subresources kind) {
    webkit_user_content_manager_remove_all_filters(content_.get());
    filterTaken_ = false;
    filterWait_.reset();
    filter_ = kind == Subresources::All ? nullptr : SubresourceFilter::shared(kind);
    if (filter_) filterWait_ = filter_->whenSettled([this] { filterSettled(); });
}

void WebBrowser::Impl::takeFilter() {
    if (filterTaken_ || !filter_ || !filter_->filter()) return;
    webkit_user_content_manager_add_filter(content_.get(), filter_->filter());
    filterTaken_ = true;
}

void WebBrowser::Impl::filterSettled() {
    filterWait_.reset();
    takeFilter();
    if (!deferred_) return;
    deferred_ = false;
    if (page_->pending()) load(page_->address());
}

void WebBrowser::Impl::renewProcessIfDue(bool networkEnded) {
    ++linesOnProcess_;
    // A web process that lived through the end of a network process can leave a later load
    // neither failed nor finished once the next one goes too: each page after such an end
    // starts in a fresh one.
    const long kb = memory_->largestWebProcessKb();
    if (kb <= 0) return;
    if (linesOnProcess_ > renewal_.settleLines && (settledKb_ == 0 || kb < settledKb_))
        settledKb_ = kb;
    if (!networkEnded && !grownEnough(linesOnProcess_)) return;
    // The page before is done with or left: whatever it still runs goes with its process.
    // WebKit reports the end before it returns, to a page already replaced, so no page is
    // lost to it.
    webkit_web_view_terminate_web_process(view_.get());
    // This line is the fresh process's first.
    linesOnProcess_ = 1;
    settledKb_ = 0;
    processServed_ = false;
}

bool WebBrowser::Impl::grownEnough(int lines) const {
    const long kb = memory_->largestWebProcessKb();
    return kb > 0 && lines > renewal_.afterLines && settledKb_ != 0 &&
           kb >= settledKb_ + renewal_.growthKb;
}

bool WebBrowser::Impl::renewBetweenLines() {
    // Only once every document handle of the page is gone: the run has read it. A process
    // that has served no page may still be starting up.
    if (page_.use_count() != 1 || page_->pending() || !processServed_ ||
        !grownEnough(linesOnProcess_ + 1))
        return false;
    page_->replace();
    // WebKit reports the end before it returns, to the page just replaced.
    webkit_web_view_terminate_web_process(view_.get());
    // The next line is the fresh process's first; WebKit starts it for this empty page.
    linesOnProcess_ = 0;
    settledKb_ = 0;
    auto page = std::make_shared<PageState>("about:blank");
    page->follow(*page_);
    page_ = std::move(page);
    page_->setNetworkEndsAtSend(networkEndsSeen_);
    watchNetwork();
    webkit_web_view_load_uri(view_.get(), "about:blank");
    return true;
}

void WebBrowser::Impl::load(const std::string& address) {
    if (address::isBuiltInAddress(address.c_str())) {
        loadBuiltIn(address);
    } else if (filter_ && !filter_->settled()) {
        // The page we left must not go on loading meanwhile, as for any line.
        webkit_web_view_stop_loading(view_.get());
        deferred_ = true;
        return;
    } else {
        // A filter that came after its bound is taken now.
        takeFilter();
        webkit_web_view_load_uri(view_.get(), address.c_str());
    }
    // WebKit has written the address its own way by now; its load reports it so.
    const char* uri = webkit_web_view_get_uri(view_.get());
    page_->setRequestedUri(uri ? uri : address);
    watchForBusyProcess();
}

void WebBrowser::Impl::watchForBusyProcess() {
    stopBusyWatch();
    busySource_ = g_timeout_add(kBusyLookMs, onBusyLook, this);
}

void WebBrowser::Impl::stopBusyWatch() {
    if (busySource_) g_source_remove(busySource_);
    busySource_ = 0;
    busyAnswer_.reset();
    busyClock_.reset();
}

gboolean WebBrowser::Impl::onBusyLook(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->busySource_ = 0;
    try {
        self->askProcess();
    } catch (...) {
        // Not asked: the page waits for its load or its bound, as before.
    }
    return G_SOURCE_REMOVE;
}

void WebBrowser::Impl::askProcess() {
    // Only a process that has served a page is asked: one still starting up is held by no
    // page, and WebKit ends the whole program when a process ends during its launch.
    if (!page_->pending() || !processServed_) return;
    auto answer = std::make_shared<bool>(false);
    auto holder = std::make_unique<std::shared_ptr<bool>>(answer);
    webkit_web_view_evaluate_javascript(
        view_.get(), "0", -1, kScriptWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> owned(static_cast<std::shared_ptr<bool>*>(data));
            GError* error = nullptr;
            GPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error));
            GErrorPtr failed(error);
            // A failure is an answer too: the process took the call in.
            **owned = true;
        },
        holder.release());
    busyAnswer_ = std::move(answer);
    busyClock_.emplace([memory = memory_] { return memory->webProcesses(); });
    busyAskedAt_ = std::chrono::steady_clock::now();
    busySource_ = g_timeout_add(static_cast<guint>(kBusyAnswer.count()), onBusyAnswerDue, this);
}

gboolean WebBrowser::Impl::onBusyAnswerDue(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->busySource_ = 0;
    const bool answered = !self->busyAnswer_ || *self->busyAnswer_;
    if (!answered && self->busyClock_ && self->page_->pending() &&
        std::chrono::steady_clock::now() - self->busyAskedAt_ < kBusyAnswerWall) {
        // The time is up on the wall clock only: wait for what is left of the given time.
        const auto left = kBusyAnswer - self->busyClock_->elapsed();
        if (left > std::chrono::milliseconds::zero()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            self->busySource_ = g_timeout_add(static_cast<guint>(std::max<long long>(ms, 10)),
                                              onBusyAnswerDue, self);
            return G_SOURCE_REMOVE;
        }
    }
    self->busyAnswer_.reset();
    self->busyClock_.reset();
    if (answered || !self->page_->pending() || !self->processServed_) return G_SOURCE_REMOVE;
    self->processServed_ = false;
    // WebKit reports the end before it returns; the page goes to the new process.
    self->endingBusy_ = true;
    webkit_web_view_terminate_web_process(self->view_.get());
    self->endingBusy_ = false;
    return G_SOURCE_REMOVE;
}

void WebBrowser::Impl::watchNetwork() {
    if (networkSource_ || !page_->pending()) return;
    networkSource_ = g_timeout_add(kNetworkLookMs, onNetworkLook, this);
}

gboolean WebBrowser::Impl::onNetworkLook(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto& page = *self->page_;
    page.noteNetworkEnds(self->memory_->networkEnds());
    if (page.pending()) return G_SOURCE_CONTINUE;
    self->networkSource_ = 0;
    return G_SOURCE_REMOVE;
}

void WebBrowser::Impl::retake() {
    if (page_->retake()) load(page_->address());
}

void WebBrowser::Impl::asked(const char* uri, bool redirect) {
    // Our own redirects are ours.
    if (!redirect) page_->noteOtherAsked(uri);
}

void WebBrowser::Impl::retakeSoon() {
    if (retakeSource_ || page_->phase() != Phase::Sent) return;
    retakeSource_ = g_idle_add(onRetake, this);
}

gboolean WebBrowser::Impl::onRetake(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->retakeSource_ = 0;
    try {
        if (self->page_->phase() == Phase::Sent) self->retake();
    } catch (...) {
        // The page stays pending; the run's bound ends the wait on it.
    }
    return G_SOURCE_REMOVE;
}

bool WebBrowser::Impl::divertible(const char* uri) const {
    return address::isBuiltInAddress(uri) && builtInUri_ != uri;
}

void WebBrowser::Impl::loadBuiltIn(const std::string& uri) {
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

int WebBrowser::Impl::readyState() {
    // WebKit only reports a load as started once the request has gone round; until then our
    // own flag says that a navigation is on its way.
    bool busy = page_->phase() == Phase::Sent || webkit_web_view_is_loading(view_.get());
    // The run asks once a line is done, before it sends the next: the one moment the page is
    // read and let go while nothing else is on its way. The renewal stays in this question
    // because its answer must say the new process's page is on its way; the moment the last
    // document handle goes is earlier, and a run that stops there asks nothing more.
    if (!busy && renewBetweenLines()) busy = true;
    return busy ? 1 : kReadyStateComplete;
}

void WebBrowser::Impl::stop() {
    deferred_ = false;
    // A process that has served no page is not held by one, and may still be starting up.
    if (!processServed_ || !endStuckProcess(view_.get(), page_->stopped()))
        webkit_web_view_stop_loading(view_.get());
    page_->stop();
}

void WebBrowser::Impl::stateMessage(std::string_view text) {
    // "<token> <html|other> <state>"
    auto first = text.find(' ');
    auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    const auto state = parseReadyState(text.substr(second + 1));
    if (!state) return;
    page_->report(text.substr(0, first), text.substr(first + 1, second - first - 1) == "html",
                  *state);
}

void WebBrowser::Impl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    try {
        static_cast<Impl*>(data)->loadChanged(event);
    } catch (...) {
        // The page's state stays as it was; the run's bound ends any wait on it.
    }
}

void WebBrowser::Impl::loadChanged(WebKitLoadEvent event) {
    if (deferred_) return;
    auto& page = *page_;
    const char* current = webkit_web_view_get_uri(view_.get());
    const std::string uri = current ? current : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (page.phase() == Phase::Sent) {
                // A load we did not ask for: the page we left still navigating, which has
                // dropped ours.
                if (!page.requestedUri().empty() && uri != page.requestedUri())
                    retake();
                else
                    page.start(uri);
            } else if (page.phase() == Phase::Started && uri != page.loadingUri()) {
                // Another load took the view before ours arrived: ask for ours again.
                retake();
            }
            break;
        case WEBKIT_LOAD_REDIRECTED:
            page.redirect(uri);
            break;
        case WEBKIT_LOAD_COMMITTED:
            // Whoever's page it is, the process has reported itself to WebKit.
            processServed_ = true;
            // WebKit can report the start of another load under our address: the commit
            // tells whose page arrived.
            if (page.takenByOther(uri)) {
                retake();
                break;
            }
            // A load WebKit refuses before it starts (a restricted port, say) commits its empty
            // page instead of failing: the line must name the address that was tried.
            if (page.phase() == Phase::Started && address::isAboutBlank(uri) &&
                !address::isAboutBlank(page.address())) {
                page.fail(page.address());
                break;
            }
            page.commit();
            break;
        case WEBKIT_LOAD_FINISHED:
            if (page.phase() == Phase::Sent) break;
            // Ended without committing or failing: a navigation of the page we left dropped
            // ours.
            if (page.phase() == Phase::Started) {
                retake();
                break;
            }
            builtInUri_.clear();
            // A page still waiting is left alone: this may be the end of the load its
            // navigation cancelled.
            page.finish();
            break;
        default:
            break;
    }
}

gboolean WebBrowser::Impl::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri,
                                        GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->deferred_) return TRUE;
    auto& page = *self->page_;
    // A cancelled load is one we ended: by stop(), which marks the page itself, or by a new
    // navigation, whose page this failure must not reach.
    const bool cancelled =
        error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    // Only our own load's failure fails the page: one the page we left started, and WebKit
    // could not show, says nothing of ours.
    const bool ours = !uri || page.loadingUri().empty() || page.loadingUri() == uri;
    const bool started = page.phase() == Phase::Started;
    // WebKit fails every load in flight with its internal error when the network process
    // goes away, the only word it gives of that end.
    if (ours && isInternalError(error) && (started || page.phase() == Phase::Committed)) {
        page.loseNetwork();
        self->networkLost_ = true;
        return TRUE;
    }
    if (!cancelled && ours && started)
        page.fail(uri ? std::string_view(uri) : std::string_view(page.address()));
    // Handled: WebKit's own error page is never shown.
    return TRUE;
}

gboolean WebBrowser::Impl::onTlsErrors(WebKitWebView* view, const char* uri, GTlsCertificate*,
                                       GTlsCertificateFlags, gpointer data) {
    // No certificate prompt: the load counts as failed.
    onLoadFailed(view, WEBKIT_LOAD_STARTED, uri, nullptr, data);
    return TRUE;
}

void WebBrowser::Impl::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer data) {
    try {
        auto* self = static_cast<Impl*>(data);
        self->terminated(terminationCause(reason, *self->memory_));
    } catch (...) {
        // Only the reason's text can fail; the page is marked lost before it.
    }
}

void WebBrowser::Impl::terminated(WebKitWebProcessTerminationReason reason) {
    auto& page = *page_;
    builtInUri_.clear();
    page.processEnded();
    linesOnProcess_ = 0;
    settledKb_ = 0;
    processServed_ = false;
    // A navigation that never started went to a process already gone (one that died while
    // the run slept): the page is not lost, it goes to the new process WebKit starts for it.
    if (isWebScheme(address::schemeOf(page.address())) && page.resend()) {
        load(page.address());
        return;
    }
    // Nor is one whose process we ended because the page we left held it.
    if (endingBusy_ && page.retake()) {
        load(page.address());
        return;
    }
    // A page that never arrived, or was left, needs no web process to be read.
    if (!page.pending() && page.phase() != Phase::Committed) return;
    // One web process serves every site, so the memory may be that of the page before, still
    // running its script as it is left: a page that has not arrived took none of it.
    const bool arrived = page.phase() == Phase::Committed;
    PageState::Loss loss = PageState::Loss::Crash;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT && arrived)
        loss = PageState::Loss::Memory;
    else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        loss = PageState::Loss::Ended;
    page.lose(loss, terminationReason(reason));
}

void WebBrowser::Impl::onStateMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    try {
        GChars text(jsc_value_to_string(value));
        if (text) static_cast<Impl*>(data)->stateMessage(text.get());
    } catch (...) {
        // A lost report only delays the page until its load finishes.
    }
}

WebBrowser::WebBrowser() : impl_(std::make_unique<Impl>()) {}

WebBrowser::~WebBrowser() = default;

Gtk::Widget& WebBrowser::widget() {
    return *impl_->widget_;
}

void WebBrowser::setBuiltInPages(BuiltInPages pages) {
    impl_->builtIn_ = std::move(pages);
}

void WebBrowser::useProxy(std::string_view proxyUri) {
    const std::string uri(proxyUri);
    const char* direct[] = {"127.0.0.1", "localhost", nullptr};
    std::unique_ptr<WebKitNetworkProxySettings, ProxySettingsFree> settings(
        webkit_network_proxy_settings_new(uri.c_str(), direct));
    webkit_network_session_set_proxy_settings(impl_->session_.get(),
                                              WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
}

void WebBrowser::setProcessRenewal(ProcessRenewal renewal) {
    impl_->renewal_ = renewal;
}

void WebBrowser::setSubresources(Subresources kind) {
    impl_->useSubresources(kind);
}

void WebBrowser::navigate(std::string_view address) {
    impl_->navigate(address);
}

int WebBrowser::readyState() {
    return impl_->readyState();
}

std::shared_ptr<Document> WebBrowser::document() {
    return std::make_shared<WebDocument>(impl_->link_, impl_->page_, impl_->memory_);
}

void WebBrowser::stop() {
    impl_->stop();
}

}  // namespace nuvra
