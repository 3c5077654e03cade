/*
 * Turns the ready state of each top-frame document into calls of one callback. The injected script
 * posts a line of text, WebKit's signal brings it to onMessage, and message splits it into token,
 * html flag and state. Text that does not parse is dropped silently.
 */
#include "browser/state_reports.h"

#include <memory>
#include <optional>
#include <utility>

#include "browser/web_document.h"
#include "common/glib_ptr.h"

namespace nuvra {
namespace {

// The script and the signal's detail spell this name out again: all three must change together.
constexpr char kStateChannel[] = "nuvraState";

// Reports the initial ready state and every change.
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

struct UserScriptUnref {
    void operator()(WebKitUserScript* s) const {
        if (s) webkit_user_script_unref(s);
    }
};

}  // namespace

StateReports::StateReports(WebKitUserContentManager* content, Report report)
    : content_(content), report_(std::move(report)) {
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new_for_world(
        kStateScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_, script.get());
    webkit_user_content_manager_register_script_message_handler(content_, kStateChannel,
                                                                kScriptWorld);
    // Passes a bare `this`, so the destructor has to disconnect it.
    handler_ = g_signal_connect(content_, "script-message-received::nuvraState",
                                G_CALLBACK(onMessage), this);
}

StateReports::~StateReports() {
    // content_ is borrowed, with no reference taken here, so it must still be alive now.
    g_signal_handler_disconnect(content_, handler_);
}

void StateReports::onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    // An exception must not unwind through GLib's C frames.
    try {
        GChars text(jsc_value_to_string(value));
        if (text) static_cast<StateReports*>(data)->message(text.get());
    } catch (...) {
        // A lost report only delays the page until its load finishes.
    }
}

void StateReports::message(std::string_view text) {
    // "<token> <html|other> <state>"
    auto first = text.find(' ');
    // A missing first space carries npos over, so one check covers both. For "k3 html loading",
    // first is 2 and second 7, giving "k3", "html" and "loading".
    auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    const auto state = parseReadyState(text.substr(second + 1));
    if (!state) return;
    // The token is a view into onMessage's buffer, freed on return: a receiver that keeps it must
    // copy it.
    report_(text.substr(0, first), text.substr(first + 1, second - first - 1) == "html", *state);
}

}  // namespace nuvra
