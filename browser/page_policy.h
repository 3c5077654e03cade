#pragma once

// What a page may do: which loads go on, and the answer to everything a page can ask of the
// user (windows, dialogs, permissions, credentials, downloads). Nothing a page does may show
// a window or reach outside the view.

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace nuvra {

class PagePolicy {
  public:
    // Addresses that are answered without the network: divertible() tells them, divert()
    // loads one in place of the request.
    struct Diverter {
        std::function<bool(const char* uri)> divertible;
        std::function<void(const std::string& uri)> divert;
    };

    PagePolicy(WebKitWebView* view, WebKitNetworkSession* session, Diverter diverter);
    ~PagePolicy();
    PagePolicy(const PagePolicy&) = delete;
    PagePolicy& operator=(const PagePolicy&) = delete;

  private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
    static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
    static void onDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer);

    WebKitWebView* view_;
    WebKitNetworkSession* session_;
    Diverter diverter_;
};

}  // namespace nuvra
