#pragma once

// What the browser and its built-in pages read of a parsed address.

#include <glib.h>

#include <string>

namespace nuvra {

// The host of an http or https address, lower-cased; empty for any other scheme, or none.
// The caller parses, with the flags its own use of the rest of the address needs.
std::string webHostOf(GUri* uri);

}  // namespace nuvra
