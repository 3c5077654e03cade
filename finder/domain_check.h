#pragma once

// Whether the text after the "@" of an address is a host on the Internet.

#include <string_view>

namespace nuvra {

// Whether the host has labels that make a host name, is no longer than a domain name may be,
// ends in a top-level domain that exists, and is more than a public suffix ("co.uk" is
// nobody's).
bool isAddressHost(std::string_view host);


// Whether the domain, in any letter case, is a rule of the public suffix list of its own
// ("com", "co.uk"): a name below it belongs to someone, the domain itself to no one.
bool isPublicSuffix(std::string_view domain);

// The text file of the public suffix list whose endings are read as top-level domains.
const char* suffixListFile();

}  // namespace nuvra
