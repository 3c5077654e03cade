#pragma once

// A home of their own for tests and benchmarks, so nothing they start reaches the real
// user's files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::test {

// Makes HOME and every XDG directory under root, for the owner only. Returns them as
// "VARIABLE=path" entries, for the environment of a child process.
std::vector<std::string> makePrivateHome(const std::filesystem::path& root);

// Points HOME and every XDG directory of this process into root.
void usePrivateHome(const std::filesystem::path& root);

// The same into a fresh temporary folder, removed at exit, with a fixed locale. Returns the
// folder.
std::string usePrivateHomeUntilExit(std::string_view prefix);

// Set in a child's environment when the child must keep the HOME it was given.
inline constexpr char kKeepHomeVariable[] = "NUVRA_TEST_KEEP_HOME";

// Registers, in the private home, a program for the schemes a page may hand to another
// program (mailto:, apt:, nuvra-probe:) that only writes down each address it is started
// with. Must come before GTK starts, so that GIO sees it.
void installSchemeRecorder();
// What the recorder was started with, one address a line.
std::string schemeRecorderLog();

}  // namespace nuvra::test
