#pragma once

// The one entry of the display-test programs (tests/support/display_main.cpp): a private
// home with its XDG folders, a fixed locale and the application's name before GTK starts, so
// that nothing a test does reaches the real user's files; then GTK on a display, and the
// tests.

namespace nuvra::test {

// A run of the test program as a child of one of its own tests, in place of the tests: with
// `flag` as its first argument, main() returns run(argc, argv) once GTK is up. The child
// keeps the home its parent handed it (kKeepHomeVariable).
using ChildRun = int (*)(int argc, char** argv);
// From a static object of the program: `const bool registered = addChildRun(...);`.
bool addChildRun(const char* flag, ChildRun run);

}  // namespace nuvra::test
