#pragma once

// Whether bytes are valid UTF-8, as GLib's g_utf8_validate_len judges them, and NUL allowed.

#include <string_view>

namespace nuvra {

// Our own and not GLib's: this GLib looks at every byte one by one, while pages are mostly
// ASCII, which this skips eight bytes at a time. The extraction benchmark measures both side
// by side (validUtf8/...).
bool isValidUtf8(std::string_view text);

}  // namespace nuvra
