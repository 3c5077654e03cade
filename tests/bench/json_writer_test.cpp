#include "bench/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvra::bench {
namespace {

struct EscapeCase {
    const char* what;
    std::string text;
    std::string json;
};

TEST(JsonWriterTest, EscapesWhatJsonForbidsAndKeepsUtf8) {
    const std::vector<EscapeCase> cases = {
        {.what = "plain", .text = "web process", .json = "\"web process\""},
        {.what = "quote", .text = "say \"hi\"", .json = "\"say \\\"hi\\\"\""},
        {.what = "backslash", .text = "C:\\pages", .json = "\"C:\\\\pages\""},
        {.what = "newline", .text = "one\ntwo", .json = "\"one\\u000atwo\""},
        {.what = "tab and carriage return", .text = "a\tb\r", .json = "\"a\\u0009b\\u000d\""},
        {.what = "control bytes", .text = std::string("\x01\x1f", 2), .json = "\"\\u0001\\u001f\""},
        {.what = "zero byte", .text = std::string("a\0b", 3), .json = "\"a\\u0000b\""},
        {.what = "delete passes", .text = "\x7f", .json = "\"\x7f\""},
        {.what = "two-byte UTF-8", .text = "caf\xc3\xa9", .json = "\"caf\xc3\xa9\""},
        {.what = "three-byte UTF-8", .text = "\xe2\x82\xac 5", .json = "\"\xe2\x82\xac 5\""},
        {.what = "four-byte UTF-8", .text = "\xf0\x9f\x98\x80", .json = "\"\xf0\x9f\x98\x80\""},
        {.what = "stray byte",
         .text = "a\xff"
                 "b",
         .json = "\"a\\ufffdb\""},
        {.what = "cut sequence at the end", .text = "\xe2\x82", .json = "\"\\ufffd\\ufffd\""},
        {.what = "overlong slash", .text = "\xc0\xaf", .json = "\"\\ufffd\\ufffd\""},
        {.what = "empty", .text = "", .json = "\"\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json) << c.what;
        // Keys are strings too.
        JsonWriter w;
        w.beginObject().field(c.text, 1).endObject();
        EXPECT_EQ(w.text(), "{" + c.json + ":1}") << c.what;
    }
}

TEST(JsonWriterTest, PutsCommasBetweenMembersAtEveryDepth) {
    JsonWriter w;
    w.beginObject()
        .field("kind", "run")
        .field("lines", 3)
        .field("line_ms", std::vector<double>{1.5, 2})
        .key("empty")
        .beginArray()
        .endArray()
        .key("cases")
        .beginArray()
        .beginObject()
        .field("hit", true)
        .endObject()
        .beginObject()
        .field("hit", false)
        .key("peer")
        .null()
        .endObject()
        .endArray()
        .key("peer")
        .raw("{\"loads_ms\":[1]}")
        .endObject();
    EXPECT_EQ(w.text(),
              "{\"kind\":\"run\",\"lines\":3,\"line_ms\":[1.5,2],\"empty\":[],"
              "\"cases\":[{\"hit\":true},{\"hit\":false,\"peer\":null}],"
              "\"peer\":{\"loads_ms\":[1]}}");
}

TEST(JsonWriterTest, WritesEveryNumberAsValidJson) {
    JsonWriter w;
    w.beginArray()
        .value(-7)
        .value(std::size_t{18446744073709551615u})
        .value(std::vector<long>{4, -5})
        .value(0.1)
        .value(1e21)
        .value(std::nan(""))
        .value(std::numeric_limits<double>::infinity())
        .fixed(65.6789, 3)
        .fixed(2.0, 1)
        .fixed(1e300, 2)
        .fixed(-std::numeric_limits<double>::infinity(), 2)
        .endArray();
    EXPECT_EQ(w.text(),
              "[-7,18446744073709551615,[4,-5],0.1,1e+21,null,null,65.679,2.0,1e+300,"
              "null]");
}

TEST(JsonWriterTest, RefusesAnUnbalancedDocument) {
    JsonWriter closed;
    EXPECT_THROW(closed.endObject(), std::logic_error);
    JsonWriter keyOnly;
    keyOnly.beginObject().key("a");
    EXPECT_THROW(keyOnly.endObject(), std::logic_error);
    EXPECT_THROW(keyOnly.key("b"), std::logic_error);
    JsonWriter crossed;
    crossed.beginObject().key("a").beginArray();
    EXPECT_THROW(crossed.endObject(), std::logic_error);
}

}  // namespace
}  // namespace nuvra::bench
