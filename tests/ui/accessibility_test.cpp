// The window as screen readers and desktop automation reach it: through the accessibility
// tree that AT-SPI serves on the session bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <utility>

#include "form_fixture.h"

namespace nuvra {
namespace {

using namespace nuvra::test;

using Node = std::pair<std::string, std::string>;  // role, name

std::set<Node> accessibleNodes() {
    // This process answers the reader's questions from its main loop while the reader runs.
    auto result = runProgram({NUVRA_SYSTEM_PYTHON, NUVRA_A11Y_SCRIPT, std::to_string(getpid())});
    EXPECT_TRUE(result.finished && result.status == 0)
        << "reading the tree failed (" << result.status << "): " << result.err;
    std::set<Node> nodes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        auto tab = line.find('\t');
        if (tab != std::string::npos) nodes.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return nodes;
}

TEST_F(FormTest, EveryControlIsReachableByItsNameThroughAtSpi) {
    const char* panels[] = {"#3", "7", "x@y.test", "http://www.nuvra.example/"};
    for (int i = 0; i < kPanelCount; ++i) form->sb.setPanel(i, panels[i]);
    pumpFor(100ms);

    auto nodes = accessibleNodes();
    const Node expected[] = {
        {"push button", "Process URLs"},
        {"push button", "Stop URLs"},
        {"push button", "Help"},
        {"push button", "Save em@ils"},
        {"push button", "Empty em@ils"},
        {"check box", "List errors"},
        {"text", "URL list"},
        {"text", "Result list"},
        {"label", panels[0]},
        {"label", panels[1]},
        {"label", panels[2]},
        {"label", panels[3]},
    };
    for (const auto& node : expected)
        EXPECT_EQ(1u, nodes.count(node)) << node.first << " \"" << node.second << "\"";
    if (HasFailure())
        for (const auto& [role, name] : nodes) ADD_FAILURE() << "seen: " << role << " " << name;
}

}  // namespace
}  // namespace nuvra
