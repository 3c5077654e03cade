#include "engine/text_lines.h"
#include "tests/support/memory_lines.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace nuvra {
namespace {

struct CountCase {
    const char* text;
    int lines;
};

TEST(TextLines, CountLeavesOutAnEmptyLastLine) {
    const CountCase cases[] = {{.text = "", .lines = 0},        {.text = "a", .lines = 1},
                               {.text = "a\r\n", .lines = 1},   {.text = "a\r\nb", .lines = 2},
                               {.text = "\r\n", .lines = 1},    {.text = "\r\n\r\n", .lines = 2},
                               {.text = "a\nb\rc", .lines = 3}, {.text = "a\r\n\r\nb", .lines = 3},
                               {.text = "a\n\n", .lines = 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(countLines(c.text), c.lines) << "text: '" << c.text << "'";
        EXPECT_EQ(MemoryLines(c.text).lineCount(), c.lines) << "text: '" << c.text << "'";
    }
}

TEST(TextLines, LinesByIndex) {
    MemoryLines list("one\ntwo\r\n\r\nfour\r");
    EXPECT_EQ(list.line(0), "one");
    EXPECT_EQ(list.line(1), "two");
    EXPECT_EQ(list.line(2), "");
    EXPECT_EQ(list.line(3), "four");
    EXPECT_EQ(list.line(4), "");
    EXPECT_EQ(list.line(-1), "");
    EXPECT_EQ(list.text(), "one\r\ntwo\r\n\r\nfour\r\n");
}

TEST(TextLines, ReadingALineStopsAt4096CharactersWithoutCuttingOne) {
    // 4095 ASCII characters, then two-byte characters.
    std::string line(4095, 'x');
    line += "\xC3\xA9\xC3\xA9";
    MemoryLines list(line + "\r\nnext");
    EXPECT_EQ(list.line(0), std::string(4095, 'x') + "\xC3\xA9");
    EXPECT_EQ(list.line(1), "next");
}

TEST(TextLines, EditsKeepCrLf) {
    MemoryLines list;
    list.append("first");
    list.append("second");
    EXPECT_EQ(list.text(), "first\r\nsecond\r\n");
    list.replaceLine(1, "2nd");
    list.replaceLine(7, "ignored");
    EXPECT_EQ(list.text(), "first\r\n2nd\r\n");
    list.setText("a\rb\nc\r\n");
    EXPECT_EQ(list.text(), "a\r\nb\r\nc\r\n");
    list.clear();
    EXPECT_EQ(list.lineCount(), 0);
    EXPECT_EQ(list.text(), "");
}

TEST(TextLines, FindIgnoresCaseOfAnyLetter) {
    std::setlocale(LC_ALL, "C.UTF-8");
    MemoryLines list(
        "a@example.com (http://x.example/)\r\n\xC3\x84RGER@EXAMPLE.COM (http://y/)\r\n");
    EXPECT_EQ(list.find("A@Example.COM (HTTP://X.EXAMPLE/)"), 0);
    EXPECT_EQ(list.find("\xC3\xA4rger@example.com (http://y/)"), 1);
    EXPECT_EQ(list.find("a@example.com (http://x.example)"), -1);
    EXPECT_EQ(list.find("a@example.com"), -1);
}

TEST(TextLines, FindSeesEveryEditSinceTheLastSearch) {
    // The last line has no break: an append goes on it.
    MemoryLines list("one\r\ntwo");
    EXPECT_EQ(list.find("TWO"), 1);
    list.append("three");
    EXPECT_EQ(list.find("two"), -1);
    EXPECT_EQ(list.find("twothree"), 1);
    list.append("four");
    EXPECT_EQ(list.find("Four"), 2);
    list.replaceLine(0, "uno");
    EXPECT_EQ(list.find("one"), -1);
    EXPECT_EQ(list.find("UNO"), 0);
    list.setText("four\n");
    EXPECT_EQ(list.find("four"), 0);
    EXPECT_EQ(list.find("twothree"), -1);
}

TEST(TextLines, FindComparesTheFirst4096CharactersOfEachLine) {
    std::string longLine(5000, 'y');
    MemoryLines list("short\r\n" + longLine + "\r\n");
    EXPECT_EQ(list.find(longLine.substr(0, 4096)), 1);
    EXPECT_EQ(list.find(longLine), -1);
}

}  // namespace
}  // namespace nuvra
