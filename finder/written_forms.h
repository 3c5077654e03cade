#pragma once

// Addresses that a page writes for people to read and for machines to miss: an "at" in
// brackets ("info (at) example (dot) de"), "AT" and "DOT" in capitals, an "@" in an element
// or an image of its own (by its alt text or its file name, "at.gif"), a plain "@" with
// written dots, a mailto: link with "%40", and the hex form that a content network's script
// decodes in the browser. Here each form is told apart and its name read; the words and
// blanks are in written_text.h, the name in written_name.h, the host in written_host.h, the
// tags, images and hidden elements in attribute_scanner.h, the hex form in hex_form.h.

#include <string>
#include <string_view>

namespace nuvra {

// The first address the markup writes in one of these forms, read back to its plain form
// ("@" and "."), or empty. It passes every rule that an address written plainly passes. The
// markup is valid UTF-8.
std::string findWrittenAddress(std::string_view markup);

}  // namespace nuvra
