#include "browser/web_process.h"

#include <memory>

#include "browser/memory_watcher.h"

namespace nuvra {
namespace {

struct MemoryPressureSettingsFree {
    void operator()(WebKitMemoryPressureSettings* s) const {
        if (s) webkit_memory_pressure_settings_free(s);
    }
};

}  // namespace

GPtr<WebKitWebContext> makeWebContext() {
    // Pages are read once, yet the memory cache must stay: a page's preloads live in it.
    // Without it, every script and stylesheet found ahead of a blocked parser is fetched a
    // second time when the parser reaches it, a round trip on most lines of real sites.
    // This model's cache is bounded by WebKit, and it keeps no web process for later; the
    // back-forward cache is off in the view's settings.
    // The cache model is one setting for the whole program, and a context sizes its cache
    // of web processes (one kept per site visited) from the model in force when it is made:
    // set later, a long run would keep some thirty of them. So the model is set, through
    // WebKit's default context, before ours exists.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree> memory(
        webkit_memory_pressure_settings_new());
    // The cap, as WebKit's own check holds it: a web process past the kill threshold is
    // ended, and the line fails. Our watcher holds the same cap where this check cannot run.
    webkit_memory_pressure_settings_set_memory_limit(memory.get(),
                                                     static_cast<guint>(kWebProcessCapMb));
    // Each threshold must stay above the one below it: the strict one is raised first.
    webkit_memory_pressure_settings_set_strict_threshold(memory.get(), 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory.get(), 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory.get(), 1.0);
    // Reading the resident size is cheap; a page that allocates fast gets little time past it.
    webkit_memory_pressure_settings_set_poll_interval(memory.get(), 0.5);
    return GPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory.get(), nullptr)));
}

WebKitWebProcessTerminationReason terminationCause(WebKitWebProcessTerminationReason reported,
                                                   MemoryWatcher& watcher) {
    if (reported == WEBKIT_WEB_PROCESS_CRASHED && watcher.claimKill())
        return WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    return reported;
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

PageState::Loss lossOf(WebKitWebProcessTerminationReason reason, bool arrived) {
    // One web process serves every site, so the memory may be that of the page before, still
    // running its script as it is left: a page that has not arrived took none of it.
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT && arrived)
        return PageState::Loss::Memory;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return PageState::Loss::Ended;
    return PageState::Loss::Crash;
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
