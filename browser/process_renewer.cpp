#include "browser/process_renewer.h"

#include <utility>

namespace nuvra {

ProcessRenewer::ProcessRenewer(WebKitWebView* view, const MemoryWatcher& memory, Hooks hooks)
    : view_(view), memory_(memory), hooks_(std::move(hooks)) {
    loadingHandler_ = g_signal_connect(view_, "notify::is-loading", G_CALLBACK(onLoading), this);
}

ProcessRenewer::~ProcessRenewer() {
    g_signal_handler_disconnect(view_, loadingHandler_);
}

bool ProcessRenewer::atNavigation(bool networkEnded) {
    // A renewal between lines that has not come by now gives way to this one.
    waitingForLoad_ = false;
    pending_.reset();
    ++lines_;
    // A web process that lived through the end of a network process can leave a later load
    // neither failed nor finished once the next one goes too: each page after such an end
    // starts in a fresh one.
    const long kb = memory_.largestWebProcessKb();
    if (kb <= 0) return false;
    if (lines_ > renewal_.settleLines && (settledKb_ == 0 || kb < settledKb_)) settledKb_ = kb;
    if (!networkEnded && !grownEnough(lines_)) return false;
    // The page before is done with or left: whatever it still runs goes with its process.
    // WebKit reports the end before it returns, to a page already replaced, so no page is
    // lost to it.
    webkit_web_view_terminate_web_process(view_);
    // This line is the fresh process's first.
    lines_ = 1;
    settledKb_ = 0;
    return true;
}

bool ProcessRenewer::grownEnough(int lines) const {
    const long kb = memory_.largestWebProcessKb();
    return kb > 0 && lines > renewal_.afterLines && settledKb_ != 0 &&
           kb >= settledKb_ + renewal_.growthKb;
}

bool ProcessRenewer::dueBetweenLines() const {
    return hooks_.pageDone() && grownEnough(lines_ + 1);
}

void ProcessRenewer::betweenLines() {
    pending_.reset();
    waitingForLoad_ = webkit_web_view_is_loading(view_);
    if (!waitingForLoad_ && dueBetweenLines()) renew();
}

void ProcessRenewer::processEnded() {
    lines_ = 0;
    settledKb_ = 0;
}

void ProcessRenewer::renew() {
    hooks_.leavePage();
    // WebKit reports the end before it returns, to the page just left.
    webkit_web_view_terminate_web_process(view_);
    // The next line is the fresh process's first; WebKit starts it for the empty page.
    lines_ = 0;
    settledKb_ = 0;
    hooks_.showBlank();
}

void ProcessRenewer::onLoading(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<ProcessRenewer*>(data);
    if (!self->waitingForLoad_ || webkit_web_view_is_loading(self->view_)) return;
    self->waitingForLoad_ = false;
    try {
        // Ended from the main loop, not inside WebKit's report of the load's end.
        if (!self->dueBetweenLines()) return;
        self->pending_.reset(g_idle_source_new());
        g_source_set_callback(self->pending_.get(), onDue, self, nullptr);
        g_source_attach(self->pending_.get(), nullptr);
    } catch (...) {
        // Not renewed now: the next navigation renews it.
    }
}

gboolean ProcessRenewer::onDue(gpointer data) {
    auto* self = static_cast<ProcessRenewer*>(data);
    self->pending_.reset();
    try {
        if (self->dueBetweenLines()) self->renew();
    } catch (...) {
        // Not renewed now: the next navigation renews it.
    }
    return G_SOURCE_REMOVE;
}

}  // namespace nuvra
