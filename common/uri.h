#pragma once

// What the browser and its built-in pages read of an address.

#include <glib.h>

#include <string>
#include <string_view>

namespace nuvra {

// Whether a scheme, lower-cased, is one of the web's: http or https.
bool isWebScheme(std::string_view scheme);

// The host of an http or https address, lower-cased; empty for any other scheme, or none.
// For a caller that has parsed the address already, with the flags its own use of the rest
// needs.
std::string webHostOf(GUri* uri);
// The same of an address as text (null reads as none).
std::string webHost(const char* address);

}  // namespace nuvra
