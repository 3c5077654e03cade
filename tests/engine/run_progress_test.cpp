#include "engine/run_progress.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, ShowsTheLineAndFromTheThirdOnTheTimeLeft) {
    struct Case {
        int index;
        int lines;
        std::chrono::milliseconds elapsed;
        const char* expected;
    };
    const Case cases[] = {
        // The first two lines give no estimate: the first one also starts the browser.
        {.index = 0, .lines = 999, .elapsed = 0ms, .expected = "Line 1 of 999"},
        {.index = 1, .lines = 999, .elapsed = 9s, .expected = "Line 2 of 999"},
        // 339 lines in 339 × 1.5 s: 660 lines left at 1.5 s each, 16.5 min.
        {.index = 339,
         .lines = 999,
         .elapsed = 339 * 1500ms,
         .expected = "Line 340 of 999 \u00b7 about 17 min left"},
        {.index = 2,
         .lines = 42,
         .elapsed = 2min,
         .expected = "Line 3 of 42 \u00b7 about 40 min left"},
        // To the nearest minute, from one minute on.
        {.index = 2,
         .lines = 4,
         .elapsed = 59s,
         .expected = "Line 3 of 4 \u00b7 less than 1 min left"},
        {.index = 2, .lines = 4, .elapsed = 89s, .expected = "Line 3 of 4 \u00b7 about 1 min left"},
        {.index = 2, .lines = 4, .elapsed = 90s, .expected = "Line 3 of 4 \u00b7 about 2 min left"},
        // Slow pages: hours and minutes.
        {.index = 10,
         .lines = 999,
         .elapsed = 300s,
         .expected = "Line 11 of 999 \u00b7 about 8 h 15 min left"},
        {.index = 2,
         .lines = 122,
         .elapsed = 2min,
         .expected = "Line 3 of 122 \u00b7 about 2 h left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.lines);
        EXPECT_EQ(c.expected, progressLine(c.index, c.lines, c.elapsed));
    }
}

}  // namespace
}  // namespace nuvra
