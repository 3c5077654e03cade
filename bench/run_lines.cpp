/*
 * Runs a benchmark's lines on its stage and sorts what comes back: hits are returned in their
 * order, while other results and messages go to stderr, leaving stdout to the JSON.
 */
#include "bench/run_lines.h"

#include <cstdio>
#include <utility>

namespace nuvra::bench {

bool isHit(const std::string& resultLine) {
    // The " (" must follow the address directly, so an address at the very end of a line is no
    // hit.
    return resultLine.find("@example.test (") != std::string::npos;
}

std::vector<std::string> reportMessages(const test::RunOutcome& record) {
    std::vector<std::string> others;
    for (const auto& m : record.messages) {
        // Matches only at the start of the message; the same words further in are still reported.
        if (m.rfind("Process complete", 0) == 0) continue;
        std::fprintf(stderr, "message: %s\n", m.c_str());
        others.push_back(m);
    }
    return others;
}

std::vector<std::string> harvest(test::Rig& stage, const std::vector<std::string>& lines,
                                 const std::function<void(int)>& afterLine,
                                 std::vector<test::LineTimes>& times,
                                 std::vector<std::string>* messages) {
    test::RunOptions options;
    options.afterLine = afterLine;
    test::RunOutcome record = stage.run(lines, options);
    std::vector<std::string> results;
    for (const auto& line : record.results) {
        if (isHit(line))
            results.push_back(line);
        else
            std::fprintf(stderr, "not a hit: %s\n", line.c_str());
    }
    std::vector<std::string> others = reportMessages(record);
    // Messages are appended to what the caller already holds, whereas times is replaced.
    if (messages) messages->insert(messages->end(), others.begin(), others.end());
    times = std::move(record.times);
    return results;
}

}  // namespace nuvra::bench
