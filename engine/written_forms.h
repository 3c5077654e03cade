#pragma once

// Addresses that a page writes for people to read and for machines to miss: an "at" in
// brackets ("info (at) example (dot) de"), "AT" and "DOT" in capitals, an "@" in an element
// or an image of its own, a mailto: link with "%40", and the hex form that a content
// network's script decodes in the browser.

#include <string>
#include <string_view>

namespace nuvra {

// The first address the markup writes in one of these forms, read back to its plain form
// ("@" and "."), or empty. It passes every rule that an address written plainly passes. The
// markup is valid UTF-8.
std::string findWrittenAddress(std::string_view markup);

}  // namespace nuvra
