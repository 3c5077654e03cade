#pragma once

// Which addresses the browser loads, and how they are written. Pure text rules: no WebKit.

#include <string>
#include <string_view>

#include "common/uri.h"

namespace nuvra::address {

// Every address on this domain and its subdomains comes from the built-in pages.
inline constexpr char kBuiltInDomain[] = "nuvra.example";

// The scheme of an address, lower-cased, or empty when the text has none. "host:8080/x"
// has none: a scheme never has a digit right after its colon.
std::string schemeOf(std::string_view address);

// Whether the browser itself shows what an address of this scheme names; any other scheme
// (mailto:, tel:, apt:, ...) is for another program.
bool isShownInBrowser(std::string_view scheme);
bool isAboutBlank(std::string_view address);

bool isBuiltInHost(std::string_view host);
// Whether an address (null reads as none) is an http(s) one on a built-in host.
bool isBuiltInAddress(const char* address);

// The text with "http://" in front when it has no scheme of its own.
std::string withScheme(std::string_view text);

}  // namespace nuvra::address
