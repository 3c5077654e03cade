#include "engine/failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace nuvra {

std::string failureName(const std::exception& e) {
    if (auto* f = dynamic_cast<const Failure*>(&e)) return f->kind();
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(mangled);
}

std::string errorReportText(const std::exception& e) {
    std::string text = e.what();
    // Compared as a byte: any byte of a multi-byte character is above '.' too.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace nuvra
