#include "browser/page_policy.h"

#include <libsoup/soup.h>

#include <utility>

#include "browser/address.h"
#include "common/glib_ptr.h"
#include "common/uri.h"

namespace nuvra {

using address::isAboutBlank;
using address::schemeOf;

PagePolicy::PagePolicy(WebKitWebView* view, WebKitNetworkSession* session, Diverter diverter)
    : view_(view), session_(session), diverter_(std::move(diverter)) {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(view_, "print", G_CALLBACK(onPrint), this);
    g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onFileChooser), this);
    g_signal_connect(view_, "run-color-chooser", G_CALLBACK(onColorChooser), this);
    g_signal_connect(view_, "show-option-menu", G_CALLBACK(onOptionMenu), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(onFullscreen), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(onNotification), this);
    g_signal_connect(view_, "query-permission-state", G_CALLBACK(onPermissionQuery), this);
    g_signal_connect(session_, "download-started", G_CALLBACK(onDownload), this);
}

PagePolicy::~PagePolicy() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(session_, this);
}

gboolean PagePolicy::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
    try {
        return static_cast<PagePolicy*>(data)->decidePolicy(decision, type);
    } catch (...) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

gboolean PagePolicy::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (diverter_.asked && uri)
                diverter_.asked(uri, webkit_navigation_action_is_redirect(action));
            // No page, in any frame, reaches the user's files. An address for another
            // program is dropped here: let through, WebKit would cancel the load in progress
            // (perhaps the run's next page) and then fail the address it cannot show.
            const std::string scheme = schemeOf(uri ? uri : "");
            if (scheme == "file" || !address::isShownInBrowser(scheme)) {
                webkit_policy_decision_ignore(decision);
                if (diverter_.refused) diverter_.refused();
                return TRUE;
            }
            if (uri && diverter_.divertible(uri)) {
                // Never on the network: the page comes from our own table.
                std::string target(uri);
                webkit_policy_decision_ignore(decision);
                diverter_.divert(target);
                return TRUE;
            }
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            auto* response = webkit_response_policy_decision_get_response(response_decision);
            bool mainFrame =
                webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
            // A response without an address reads as one with an empty address: refused in
            // the main frame, like any other that is no web page.
            const char* uri = webkit_uri_response_get_uri(response);
            const std::string_view address = uri ? uri : "";
            std::string scheme = schemeOf(address);
            if (scheme == "file" || (mainFrame && !isWebScheme(scheme) && !isAboutBlank(address))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            bool attachment = false;
            if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
                char* disposition = nullptr;
                if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
                    GChars owned(disposition);
                    attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
                }
            }
            // Whatever WebKit would download is dropped instead: nothing reaches the disk.
            if (attachment ||
                !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        default:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
}

GtkWidget* PagePolicy::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // No popups: window.open gets null.
    return nullptr;
}

gboolean PagePolicy::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            // The page may always be left.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            break;
        default:
            // An alert needs no answer; a prompt without text answers null.
            break;
    }
    return TRUE;
}

gboolean PagePolicy::onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean PagePolicy::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                    gpointer) {
    auto scheme = webkit_authentication_request_get_scheme(request);
    if (scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
        scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED ||
        webkit_authentication_request_is_for_proxy(request)) {
        webkit_authentication_request_cancel(request);
    } else {
        // Going on without credentials shows the page the server sends with its 401.
        webkit_authentication_request_authenticate(request, nullptr);
    }
    return TRUE;
}

void PagePolicy::onDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

gboolean PagePolicy::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    // A page's print() would open the print dialog and hold the run until someone closed it.
    return TRUE;
}

gboolean PagePolicy::onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean PagePolicy::onColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

gboolean PagePolicy::onOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer) {
    // Closed at once, the list keeps its value.
    webkit_option_menu_close(menu);
    return TRUE;
}

gboolean PagePolicy::onContextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                   gpointer) {
    // Its items would save, open or print what is under the pointer.
    return TRUE;
}

gboolean PagePolicy::onFullscreen(WebKitWebView*, gpointer) {
    // Full screen would take the whole window from its layout.
    return TRUE;
}

gboolean PagePolicy::onNotification(WebKitWebView*, WebKitNotification* notification, gpointer) {
    webkit_notification_close(notification);
    return TRUE;
}

gboolean PagePolicy::onPermissionQuery(WebKitWebView*, WebKitPermissionStateQuery* query,
                                       gpointer) {
    // Every request is denied, so the page is told so before it asks.
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

}  // namespace nuvra
