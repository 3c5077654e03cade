#include "browser/web_process.h"

namespace nuvra {

GPtr<WebKitWebContext> makeWebContext() {
    GPtr<WebKitWebContext> context(webkit_web_context_new());
    // Pages are read once; nothing is worth keeping in memory for a second visit.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

std::string terminationReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "The web process ran out of memory";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "The web process was ended";
        default:
            return "The web process crashed";
    }
}

bool endStuckProcess(WebKitWebView* view, bool stoppedBefore) {
    // A process that did not act on the last stop, or that WebKit found unresponsive, is
    // stuck.
    if (!webkit_web_view_is_loading(view)) return false;
    if (!stoppedBefore && webkit_web_view_get_is_web_process_responsive(view)) return false;
    webkit_web_view_terminate_web_process(view);
    return true;
}

}  // namespace nuvra
