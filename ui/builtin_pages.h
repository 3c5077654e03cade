#pragma once

// The maker's site, nuvra.example: the home and help pages and a small demo directory. The
// name never resolves, so the pages are built into the program and the browser answers every
// address there from them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

// Stored without a scheme: the browser completes them.
inline constexpr const char* kHomePage = "www.nuvra.example/nuvra.php";
inline constexpr const char* kHelpPage = "www.nuvra.example/nuvrahelp.php";

// The lines of the URL list at start. Lines 4 to 13 are served by the demo directory.
const std::vector<std::string>& initialUrlLines();

// The page for an http or https address on nuvra.example or one of its subdomains: one of the
// built-in pages, or a "No such page" page. Nothing for an address elsewhere.
std::optional<std::string> builtInPage(std::string_view url);

}  // namespace nuvra
