#pragma once

// The document's own reports of its ready state: a script of ours, in our world, reports the
// initial state and every change to a message handler of the view's content.

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <functional>
#include <string_view>

#include "browser/page_state.h"

namespace nuvra {

class StateReports {
  public:
    // The token tells one document from the next: a late report from the page we left must
    // not speak for the new one.
    using Report = std::function<void(std::string_view token, bool html, ReadyState state)>;

    StateReports(WebKitUserContentManager* content, Report report);
    ~StateReports();
    StateReports(const StateReports&) = delete;
    StateReports& operator=(const StateReports&) = delete;

  private:
    static void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    void message(std::string_view text);

    WebKitUserContentManager* content_;
    Report report_;
    gulong handler_ = 0;
};

}  // namespace nuvra
