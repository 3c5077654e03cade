#pragma once

// The pages the browser answers itself, with no network at all. Plain types: the browser's
// public header takes them without WebKit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

// Built-in pages: given an http(s) address whose host is nuvra.example or one of its
// subdomains, the HTML to show for it, or nothing for "no such page".
using BuiltInPages = std::function<std::optional<std::string>(std::string_view url)>;

}  // namespace nuvra
