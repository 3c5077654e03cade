#pragma once

// The life of the processes WebKit runs a page in: how the context that starts them is made,
// and what the end of one means for the page being read.

#include <webkit/webkit.h>

#include <string>

#include "browser/memory_watcher.h"
#include "browser/page_state.h"
#include "common/glib_ptr.h"

namespace nuvra {

// The context every page of one browser runs under.
GPtr<WebKitWebContext> makeWebContext();

// What ended a web process. A kill by our memory watcher reaches the view as a crash; it is
// the memory cap, as when WebKit ends the process itself.
WebKitWebProcessTerminationReason terminationCause(WebKitWebProcessTerminationReason reported,
                                                   MemoryWatcher& watcher);

// Why the page's web process went away, in the words of the line's failure message.
std::string terminationReason(WebKitWebProcessTerminationReason reason);

// What the end of its web process costs a page that has arrived or not.
PageState::Loss lossOf(WebKitWebProcessTerminationReason reason, bool arrived);

// Ends the web process of a page that does not act on a stop: an endless script holds it,
// and only a new one lets the next page load. Returns whether it did.
bool endStuckProcess(WebKitWebView* view, bool stoppedBefore);

}  // namespace nuvra
