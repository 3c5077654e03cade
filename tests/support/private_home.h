#pragma once

// A home of their own for tests and benchmarks, so nothing they start reaches the real
// user's files.

#include <filesystem>
#include <string>
#include <vector>

namespace nuvra::test {

// Makes HOME and every XDG directory under root, for the owner only. Returns them as
// "VARIABLE=path" entries, for the environment of a child process.
std::vector<std::string> makePrivateHome(const std::filesystem::path& root);

// Points HOME and every XDG directory of this process into root.
void usePrivateHome(const std::filesystem::path& root);

}  // namespace nuvra::test
