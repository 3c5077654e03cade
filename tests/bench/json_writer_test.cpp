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
        {"plain", "web process", "\"web process\""},
        {"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"backslash", "C:\\pages", "\"C:\\\\pages\""},
        {"newline", "one\ntwo", "\"one\\u000atwo\""},
        {"tab and carriage return", "a\tb\r", "\"a\\u0009b\\u000d\""},
        {"control bytes", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"delete passes", "\x7f", "\"\x7f\""},
        {"two-byte UTF-8", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"three-byte UTF-8", "\xe2\x82\xac 5", "\"\xe2\x82\xac 5\""},
        {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"stray byte", "a\xff" "b", "\"a\\ufffdb\""},
        {"cut sequence at the end", "\xe2\x82", "\"\\ufffd\\ufffd\""},
        {"overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"empty", "", "\"\""},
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
    EXPECT_EQ(w.text(), "[-7,18446744073709551615,[4,-5],0.1,1e+21,null,null,65.679,2.0,1e+300,"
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
