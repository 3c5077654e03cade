#include "browser/web_browser.h"

#include <glib.h>
#include <webkit/webkit.h>

#include <optional>
#include <utility>

#include "browser/address.h"
#include "browser/built_in_site.h"
#include "browser/busy_process_watch.h"
#include "browser/filter_readiness.h"
#include "browser/navigation_retry.h"
#include "browser/network_end_watch.h"
#include "browser/network_session.h"
#include "browser/page_policy.h"
#include "browser/page_state.h"
#include "browser/process_renewer.h"
#include "browser/state_reports.h"
#include "browser/view_settings.h"
#include "browser/web_document.h"
#include "browser/web_process.h"
#include "common/allocator.h"
#include "common/glib_ptr.h"
#include "common/uri.h"

namespace nuvra {
namespace {

using Phase = PageState::Phase;

// WebKit's own error for a load it could not go on with; its domain has no public quark.
bool isInternalError(const GError* error) {
    return error && error->code == 300 &&
           g_strcmp0(g_quark_to_string(error->domain), "WebKitErrorDomain") == 0;
}

}  // namespace

// The view and what it knows of the page being loaded: navigation, load events and the web
// process's end. The retry, the renewal, the busy watch and the filter's wait each keep
// their own part; this wires them to WebKit's signals.
struct WebBrowser::Impl {
    Impl();
    ~Impl();

    void navigate(std::string_view address);
    // An http(s) address, from the built-in pages or the network.
    void load(const std::string& address);
    // Our own navigation is on its way, or WebKit is loading.
    bool busy() const;
    // Idle, with the page read and let go, and its process having served it.
    bool pageDone() const;
    // An empty page of the fresh process's own, between two lines.
    void showBlank();
    void stop();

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

    // Ends any of our web processes past the memory cap; shared by every browser.
    std::shared_ptr<MemoryWatcher> memory_ = MemoryWatcher::shared();
    GPtr<WebKitWebContext> context_;
    GPtr<WebKitNetworkSession> session_;
    GPtr<WebKitUserContentManager> content_;
    GPtr<WebKitWebView> view_;
    Gtk::Widget* widget_ = nullptr;  // owned by the view
    BuiltInSite builtIn_;
    // Until the first navigation, the browser holds WebKit's own empty page.
    std::shared_ptr<PageState> page_ = std::make_shared<PageState>(PageState::blank());
    // Tells documents whether the view still exists.
    ViewLink link_;
    // The current web process has given us a page: it has reported itself to WebKit, and
    // ending it cannot end its launch.
    bool processServed_ = false;
    // A page still waiting for its load may have lost it to the end of a network process.
    NetworkEndWatch network_{memory_, [this](int ends) { page_->noteNetworkEnds(ends); }};
    // Declared after the view and the page, so that they go before either does.
    std::optional<StateReports> reports_;
    std::optional<PagePolicy> policy_;
    std::optional<NavigationRetry> retry_;
    std::optional<ProcessRenewer> renewer_;
    std::optional<BusyProcessWatch> busyWatch_;
    std::optional<FilterReadiness> filter_;
};

WebBrowser::Impl::Impl() : context_(makeWebContext()) {
    // The view's frames are drawn in this process, each with buffers of the view's size.
    mapLargeBlocks();
    session_ = makeNetworkSession();
    content_.reset(webkit_user_content_manager_new());
    reports_.emplace(content_.get(), [this](std::string_view token, bool html, ReadyState state) {
        page_->report(token, html, state);
    });

    GPtr<WebKitSettings> settings = makeViewSettings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
        "user-content-manager", content_.get(), "settings", settings.get(), nullptr));
    g_object_ref_sink(view);
    view_.reset(view);
    link_ = std::make_shared<WebKitWebView*>(view);
    keepOneWebProcessAcrossSites(webkit_web_view_get_settings(view));

    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onTerminated), this);
    retry_.emplace(page_, [this](const std::string& address) { load(address); });
    policy_.emplace(view, session_.get(),
                    PagePolicy::Diverter{
                        [this](const char* uri) { return builtIn_.divertible(uri); },
                        [this](const std::string& uri) { builtIn_.load(view_.get(), uri); },
                        [this] { retry_->retakeSoon(); },
                        [this](const char* uri, bool redirect) { retry_->asked(uri, redirect); },
                    });
    renewer_.emplace(view, *memory_,
                     ProcessRenewer::Hooks{
                         .pageDone = [this] { return pageDone(); },
                         .leavePage = [this] { page_->replace(); },
                         .showBlank = [this] { showBlank(); },
                     });
    busyWatch_.emplace(view, BusyProcessWatch::Hooks{
                                 .waiting = [this] { return page_->pending() && processServed_; },
                                 .ending = [this] { processServed_ = false; },
                                 .processes = [memory = memory_] { return memory->webProcesses(); },
                             });
    filter_.emplace(content_.get(), [this] {
        if (page_->pending()) load(page_->address());
    });

    widget_ = Glib::wrap(GTK_WIDGET(view));
    filter_->use(Subresources::MarkupOnly);
}

WebBrowser::Impl::~Impl() {
    *link_ = nullptr;
    // The handlers must not outlive us; the view may, inside its parent.
    policy_.reset();
    renewer_.reset();
    reports_.reset();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    webkit_web_view_stop_loading(view_.get());
}

void WebBrowser::Impl::navigate(std::string_view text) {
    const std::string address = address::withScheme(text);
    const std::string scheme = address::schemeOf(address);

    filter_->release();
    page_->replace();
    if (renewer_->atNavigation(network_.atNavigation())) processServed_ = false;
    auto page = std::make_shared<PageState>(address);
    page->follow(*page_);
    page_ = std::move(page);
    page_->setNetworkEndsAtSend(network_.seen());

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

bool WebBrowser::Impl::busy() const {
    // WebKit only reports a load as started once the request has gone round; until then our
    // own flag says that a navigation is on its way.
    return page_->phase() == Phase::Sent || webkit_web_view_is_loading(view_.get());
}

bool WebBrowser::Impl::pageDone() const {
    // Only once every document handle of the page is gone: the run has read it. A process
    // that has served no page may still be starting up.
    return !busy() && page_.use_count() == 1 && !page_->pending() && processServed_;
}

void WebBrowser::Impl::showBlank() {
    auto page = std::make_shared<PageState>("about:blank");
    page->follow(*page_);
    page_ = std::move(page);
    page_->setNetworkEndsAtSend(network_.seen());
    webkit_web_view_load_uri(view_.get(), "about:blank");
}

void WebBrowser::Impl::load(const std::string& address) {
    if (address::isBuiltInAddress(address.c_str())) {
        builtIn_.load(view_.get(), address);
    } else if (!filter_->ready()) {
        // The page we left must not go on loading meanwhile, as for any line.
        webkit_web_view_stop_loading(view_.get());
        filter_->defer();
        return;
    } else {
        // A filter that came after its bound is taken now.
        filter_->take();
        webkit_web_view_load_uri(view_.get(), address.c_str());
    }
    // WebKit has written the address its own way by now; its load reports it so.
    const char* uri = webkit_web_view_get_uri(view_.get());
    page_->setRequestedUri(uri ? uri : address);
    busyWatch_->start();
}

void WebBrowser::Impl::stop() {
    filter_->release();
    // A process that has served no page is not held by one, and may still be starting up.
    if (!processServed_ || !endStuckProcess(view_.get(), page_->stopped()))
        webkit_web_view_stop_loading(view_.get());
    page_->stop();
}

void WebBrowser::Impl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    try {
        static_cast<Impl*>(data)->loadChanged(event);
    } catch (...) {
        // The page's state stays as it was; the run's bound ends any wait on it.
    }
}

void WebBrowser::Impl::loadChanged(WebKitLoadEvent event) {
    if (filter_->deferred()) return;
    auto& page = *page_;
    const char* current = webkit_web_view_get_uri(view_.get());
    const std::string uri = current ? current : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            if (page.phase() == Phase::Sent) {
                // A load we did not ask for: the page we left still navigating, which has
                // dropped ours.
                if (!page.requestedUri().empty() && uri != page.requestedUri())
                    retry_->retake();
                else
                    page.start(uri);
            } else if (page.phase() == Phase::Started && uri != page.loadingUri()) {
                // Another load took the view before ours arrived: ask for ours again.
                retry_->retake();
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
                retry_->retake();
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
                retry_->retake();
                break;
            }
            builtIn_.loaded();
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
    if (self->filter_->deferred()) return TRUE;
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
        self->network_.reportedLost();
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
    builtIn_.loaded();
    page.processEnded();
    renewer_->processEnded();
    processServed_ = false;
    if (retry_->afterProcessEnd(busyWatch_->ending())) return;
    // A page that never arrived, or was left, needs no web process to be read.
    if (!page.pending() && page.phase() != Phase::Committed) return;
    page.lose(lossOf(reason, page.phase() == Phase::Committed), terminationReason(reason));
}

WebBrowser::WebBrowser() : impl_(std::make_unique<Impl>()) {}

WebBrowser::~WebBrowser() = default;

Gtk::Widget& WebBrowser::widget() {
    return *impl_->widget_;
}

void WebBrowser::setBuiltInPages(BuiltInPages pages) {
    impl_->builtIn_.setPages(std::move(pages));
}

void WebBrowser::useProxy(std::string_view proxyUri) {
    nuvra::useProxy(impl_->session_.get(), proxyUri);
}

void WebBrowser::setProcessRenewal(ProcessRenewal renewal) {
    impl_->renewer_->setRenewal(renewal);
}

void WebBrowser::setSubresources(Subresources kind) {
    impl_->filter_->use(kind);
}

void WebBrowser::navigate(std::string_view address) {
    impl_->navigate(address);
}

int WebBrowser::readyState() {
    return impl_->busy() || impl_->renewer_->renewing() ? 1 : READYSTATE_COMPLETE;
}

void WebBrowser::betweenLines() {
    // The run has read the line and let it go, and nothing else is on its way: the one moment
    // the web process can be started afresh with no page in it, and up before the next line.
    impl_->renewer_->betweenLines();
}

std::shared_ptr<Document> WebBrowser::document() {
    return std::make_shared<WebDocument>(impl_->link_, impl_->page_, impl_->memory_);
}

void WebBrowser::stop() {
    impl_->stop();
}

}  // namespace nuvra
