// The program as started from the desktop: every start is a program of its own, and it reads
// no command line.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/processes.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

// Whether the process shows a window captioned "Nuvra" within 30 s.
bool showsItsWindow(pid_t pid) {
    auto found = runProgram({"xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                             std::to_string(pid), "--name", "^Nuvra$"},
                            30s);
    return found.succeeded() && !found.out.empty();
}

TEST(ProgramTest, EveryStartIsAProgramOfItsOwnAndReadsNoCommandLine) {
    StartedProgram first({NUVRA_PROGRAM});
    ASSERT_TRUE(showsItsWindow(first.pid()));
    // Options GLib would act on, and a file name, are all ignored: the window comes as always.
    StartedProgram second({NUVRA_PROGRAM, "--help", "--gapplication-service", "list.txt"});
    ASSERT_TRUE(showsItsWindow(second.pid()));
    // Had it handed over to the first over D-Bus, it would have ended by now.
    EXPECT_TRUE(second.running());
    EXPECT_TRUE(first.running());
}

TEST(ProgramTest, ClosingTheWindowEndsTheProgram) {
    StartedProgram program({NUVRA_PROGRAM});
    ASSERT_TRUE(showsItsWindow(program.pid()));
    auto closed =
        runProgram({NUVRA_SYSTEM_PYTHON, NUVRA_CLOSE_SCRIPT, std::to_string(program.pid())}, 60s);
    ASSERT_TRUE(closed.succeeded()) << "no close button was pressed: " << closed.err;
    for (int i = 0; i < 100 && program.running(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(program.running());
}

}  // namespace
}  // namespace nuvra::test
