#pragma once

// Letter case of the letters A to Z alone, whatever the locale: the rule of schemes, host
// names and header names.

#include <string>
#include <string_view>

namespace nuvra {

// The text with A to Z lower-cased and every other byte as it is.
std::string asciiLower(std::string_view text);

}  // namespace nuvra
