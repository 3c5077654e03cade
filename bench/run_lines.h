#pragma once

// "Process URLs" over a benchmark's lines on its stage, and what the run left: the hits, and
// every other result and message told on stderr.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/rig.h"

namespace nuvra::bench {

// A result line with an address of the fixture server's pages.
bool isHit(const std::string& resultLine);

// Tells on stderr of the run's messages other than the completion one, and returns them.
std::vector<std::string> reportMessages(const test::RunOutcome& record);

// Runs the lines; returns the hits, and tells of every other result and message. The
// messages other than the completion one also go to `messages`, when given.
std::vector<std::string> harvest(test::Rig& stage, const std::vector<std::string>& lines,
                                 const std::function<void(int)>& afterLine,
                                 std::vector<test::LineTimes>& times,
                                 std::vector<std::string>* messages = nullptr);

}  // namespace nuvra::bench
