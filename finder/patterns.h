#pragma once

// The pattern texts of the extractors, for the extractors and for whatever measures them.
// Letter case is spelled out instead of asking the engine to ignore it: with UTF and
// caseless matching together, PCRE2 would let the Kelvin sign match "k" and the long s match
// "s". Every other letter of the patterns stands in a class that holds both cases already, so
// the results are those of ASCII-only caseless matching.

namespace nuvra {

inline constexpr const char* kSchemePattern =
    R"(([Hh][Tt][Tt][Pp]|[Hh][Tt][Tt][Pp][Ss]):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?)";
inline constexpr const char* kBarePattern =
    R"(([\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?))";
// The last label takes all its letters, up to the 63 a DNS label may have.
inline constexpr const char* kAddressPattern =
    R"(([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,63}))";

}  // namespace nuvra
