#pragma once

// The session every page of one browser loads through.

#include <webkit/webkit.h>

#include <string_view>

#include "common/glib_ptr.h"

namespace nuvra {

// Keeps nothing between starts, and fails a load whose certificate is not trusted.
GPtr<WebKitNetworkSession> makeNetworkSession();

// Sends every connection, except those to 127.0.0.1 and localhost, through this proxy.
void useProxy(WebKitNetworkSession* session, std::string_view proxyUri);

}  // namespace nuvra
