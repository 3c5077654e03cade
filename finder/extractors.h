#pragma once

// The pattern extractors. Both take UTF-8 text and return UTF-8 text; neither throws.

#include <string>
#include <string_view>

namespace nuvra {

// The web address in a line of the URL list, or empty.
std::string extractUrl(std::string_view line);

// The first e-mail address in a page's markup, or empty. Where the markup holds none plainly,
// the first one it writes for readers ("info (at) example (dot) de", written_forms.h).
std::string findAddress(std::string_view markup);

}  // namespace nuvra
