// The window as screen readers and desktop automation reach it: through the accessibility
// tree that AT-SPI serves on the session bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <utility>

#include "form_fixture.h"
#include "tests/support/fixture_server.h"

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

TEST_F(FormTest, ARunShowsItsProgressUnderTheTitle) {
    // The demo list; its last line's host is a real one, which the proxy keeps here.
    FixtureServer server;
    server.addRoute("/", [](const Request&, Reply& reply) {
        reply.send(Reply::full(200, "text/html", "<p>No address here.</p>"));
    });
    form->wb.useProxy(server.proxyUri());

    // Read at the first address found: line 4, after three lines that hold none.
    std::set<Node> during;
    std::string panel0;
    bool read = false;
    auto firstResult = form->Memo2.view().get_buffer()->signal_changed().connect([&] {
        if (read) return;
        read = true;
        later([&] {
            panel0 = form->sb.panel(kLineNumberPanel);
            during = accessibleNodes();
        });
    });
    click(form->ToolButton1);
    firstResult.disconnect();
    ASSERT_TRUE(read);

    auto progress = [](const std::set<Node>& nodes) {
        std::vector<std::string> lines;
        for (const auto& [role, name] : nodes)
            if (role == "label" && name.starts_with("Line ")) lines.push_back(name);
        return lines;
    };
    // The estimate from the three lines done, which went by in no time.
    EXPECT_EQ(std::vector<std::string>{"Line 4 of 17 \u00b7 less than 1 min left"},
              progress(during));
    EXPECT_EQ(1u, during.count({"label", "Nuvra"}));
    // The status panel keeps its own text.
    EXPECT_EQ("#4", panel0);

    auto after = accessibleNodes();
    EXPECT_TRUE(progress(after).empty()) << progress(after).front();
    EXPECT_EQ(1u, after.count({"label", "Nuvra"}));
    EXPECT_EQ("", form->subtitle());
}

}  // namespace
}  // namespace nuvra
