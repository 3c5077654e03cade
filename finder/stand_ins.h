#pragma once

// Addresses that stand in for a real one, and addresses marked against robots that a reader
// reads back. An address a page shows has passed every other rule before it comes here.

#include <string>
#include <string_view>

namespace nuvra {

// Whether name@host is a stand-in: a name reserved for documentation, or the filler of a
// template or a form that was never filled in. No one reads mail there.
bool isStandIn(std::string_view name, std::string_view host);

// The address a reader writes to: name@host without a marker such as "NOSPAM" when what is
// left passes every rule, as it stands otherwise. Empty when that address is a stand-in.
std::string addressToWriteTo(std::string_view name, std::string_view host);

}  // namespace nuvra
