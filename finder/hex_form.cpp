#include "finder/hex_form.h"

#include <algorithm>

#include "finder/address_rules.h"
#include "finder/ascii_classes.h"
#include "finder/domain_check.h"
#include "finder/written_host.h"

namespace nuvra {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// A whole text that is one address and nothing else, by the rules of a plain one.
bool isWholeAddress(std::string_view s) {
    const std::size_t at = s.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view host = s.substr(at + 1);
    auto all = [](std::string_view part, bool (*in)(unsigned char)) {
        return std::all_of(part.begin(), part.end(),
                           [in](char c) { return in(static_cast<unsigned char>(c)); });
    };
    return all(s.substr(0, at), isLocalPart) && all(host, isDomain) &&
           patternHostLength(host) == host.size() && isAddressHost(host) &&
           nameStart(s, 0, at) == 0;
}

}  // namespace

std::string decodeHexForm(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isHex(static_cast<unsigned char>(text[end]))) ++end;
    const std::size_t digits = end - at;
    // An address has at most 254 characters.
    if (digits < 4 || digits % 2 != 0 || digits > 2 * 255) return {};
    auto byte = [&](std::size_t k) {
        return hexValue(text[at + 2 * k]) * 16 + hexValue(text[at + 2 * k + 1]);
    };
    const int key = byte(0);
    std::string address;
    for (std::size_t k = 1; k < digits / 2; ++k) address += static_cast<char>(byte(k) ^ key);
    return isWholeAddress(address) ? address : std::string();
}

}  // namespace nuvra
