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
        // A navigation was refused. A page's navigation, even a refused one, can drop one of
        // ours that WebKit had not started yet.
        std::function<void()> refused;
        // Every navigation asked for, ours and the page's, before it is decided.
        std::function<void(const char* uri, bool redirect)> asked;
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
    // What WebKit would otherwise answer with a window, a menu or the desktop.
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer);
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer);
    static gboolean onColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer);
    static gboolean onOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                  gpointer);
    static gboolean onFullscreen(WebKitWebView*, gpointer);
    static gboolean onNotification(WebKitWebView*, WebKitNotification* notification, gpointer);
    static gboolean onPermissionQuery(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer);

    WebKitWebView* view_;
    WebKitNetworkSession* session_;
    Diverter diverter_;
};

}  // namespace nuvra
