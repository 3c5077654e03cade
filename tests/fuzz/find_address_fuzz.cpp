// libFuzzer target for findAddress: any bytes as markup. What it gives is empty or an address
// that passes every rule on its own: found again, unchanged, when it is the whole markup.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "finder/address_rules.h"
#include "finder/extractors.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& found) {
    std::fprintf(stderr, "findAddress gave '%s': %s\n", found.c_str(), what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view markup(reinterpret_cast<const char*>(data), size);
    const std::string found = nuvra::findAddress(markup);
    if (found.empty()) return 0;
    const std::size_t at = found.find('@');
    if (at == std::string::npos || found.find('@', at + 1) != std::string::npos)
        fail("not one sign", found);
    if (at == 0 || at > nuvra::kLongestName) fail("name empty or too long", found);
    if (found.size() - at - 1 > nuvra::kLongestHost) fail("host too long", found);
    for (const char c : found)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            fail("not printable ASCII", found);
    if (nuvra::findAddress(found) != found) fail("not found again on its own", found);
    return 0;
}
