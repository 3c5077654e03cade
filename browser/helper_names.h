#pragma once

// The names WebKit's helper processes have in /proc: the kernel keeps the first 15
// characters of a process's name.

namespace nuvra {

inline constexpr char kWebProcessName[] = "WebKitWebProces";
inline constexpr char kNetworkProcessName[] = "WebKitNetworkPr";

}  // namespace nuvra
