#pragma once

// Whether the text after the "@" of an address is a host on the Internet.

#include <string_view>

namespace nuvra {

// Whether the host has labels that make a host name and ends in a top-level domain that
// exists.
bool isAddressHost(std::string_view host);

}  // namespace nuvra
