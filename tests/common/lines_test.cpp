#include "common/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvra {
namespace {

struct SplitCase {
    std::string_view text;
    std::vector<std::string> lines;
    bool finalBreak = false;  // whether the last line has a break after it
};

// Every kind of break, empty lines among them, and no empty line after a final break.
TEST(LinesTest, SplitsAtEveryKindOfBreak) {
    const SplitCase cases[] = {
        {.text = "", .lines = {}},
        {.text = "a", .lines = {"a"}},
        {.text = "a\r\n", .lines = {"a"}, .finalBreak = true},
        {.text = "a\r\nb", .lines = {"a", "b"}},
        {.text = "\r\n", .lines = {""}, .finalBreak = true},
        {.text = "\r\n\r\n", .lines = {"", ""}, .finalBreak = true},
        {.text = "a\nb\rc", .lines = {"a", "b", "c"}},
        {.text = "a\r\n\r\nb", .lines = {"a", "", "b"}},
        {.text = "a\n\n", .lines = {"a", ""}, .finalBreak = true},
        // A CR after a CR, or after an LF, begins a break of its own.
        {.text = "a\r\rb", .lines = {"a", "", "b"}},
        {.text = "\n\r", .lines = {"", ""}, .finalBreak = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        std::vector<std::string> lines;
        bool lastBreak = false;
        for (const LineSpan& line : Lines(c.text)) {
            lines.emplace_back(textOf(c.text, line));
            lastBreak = line.hasBreak();
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(lastBreak, c.finalBreak);
        EXPECT_EQ(countLines(c.text), static_cast<int>(c.lines.size()));

        std::string crlf;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            crlf += c.lines[i] + (i + 1 < c.lines.size() || c.finalBreak ? "\r\n" : "");
        EXPECT_EQ(toCrLf(c.text), crlf);
    }
}

}  // namespace
}  // namespace nuvra
