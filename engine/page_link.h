#pragma once

// A link of a loaded page, as its document holds it.

#include <string>

namespace nuvra {

struct PageLink {
    // The address it leads to, resolved against the page's base. Every field may be left out
    // where a link is written by hand.
    std::string href{};
    // What it says of itself: its text, its title and aria-label attributes, and the alt
    // texts of the pictures inside it.
    std::string text{};
    std::string title{};
    std::string ariaLabel{};
    std::string imageAlt{};
};

}  // namespace nuvra
