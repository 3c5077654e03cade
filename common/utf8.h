#pragma once

// Whether bytes are valid UTF-8, as GLib's g_utf8_validate_len judges them, but for NUL,
// which is a character like any other here: the regular expression engine takes it.

#include <string_view>

namespace nuvra {

// GLib's check looks at every byte one by one, while pages are mostly ASCII: runs of ASCII
// are skipped here a word at a time, and only the stretches around other bytes go to GLib.
// The extraction benchmark measures both side by side (validUtf8/...).
bool isValidUtf8(std::string_view text);

}  // namespace nuvra
