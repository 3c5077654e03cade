#pragma once

// The hex form that a content network's script decodes in the browser: a key byte, then
// each byte of the address XOR the key.

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvra {

// The address whose hex digits begin at `at`, when they decode to one address and nothing
// else, by the rules of a plain one; empty otherwise.
std::string decodeHexForm(std::string_view text, std::size_t at);

}  // namespace nuvra
