#pragma once

// The page's links as its DOM holds them after load, a menu that a script built included: the
// script that gathers them into one string, and the reading of that string.

#include <string_view>
#include <vector>

#include "engine/page_link.h"

namespace nuvra {

// Run in our own script world on the page as it stands.
extern const char kLinksScript[];

// The links in what the script gave, in the page's order.
std::vector<PageLink> parseLinks(std::string_view gathered);

}  // namespace nuvra
