#pragma once

// The benchmarks' JSON, written in one place: every string is escaped, every number is
// valid JSON, and the commas between members are the writer's business.

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nuvra::bench {

// Appends `text` as a JSON string, quotes included. Quotes, backslashes and control bytes
// are escaped; valid UTF-8 passes through, and each byte that is not becomes U+FFFD, so the
// output always parses.
void appendJsonString(std::string& out, std::string_view text);

class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member of the object being written.
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(bool b);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonWriter& value(T n) {
        if constexpr (std::is_signed_v<T>)
            return integer(static_cast<long long>(n));
        else
            return unsignedInteger(static_cast<unsigned long long>(n));
    }
    // The shortest text that reads back as the same double; null when it is not finite,
    // which JSON cannot say.
    JsonWriter& value(double d);
    JsonWriter& null();
    // With a fixed number of decimals, where more would only be noise.
    JsonWriter& fixed(double d, int decimals);
    // A whole JSON value made by another writer (the Chromium driver's), taken as it is.
    JsonWriter& raw(std::string_view json);

    template <typename T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    template <typename T>
    JsonWriter& value(const std::vector<T>& values) {
        beginArray();
        for (const auto& v : values) value(v);
        return endArray();
    }

    const std::string& text() const { return out_; }
    // The text and a newline on `to`: one JSON object a line.
    void printLine(std::FILE* to = stdout) const;

  private:
    JsonWriter& open(char opening, char closing);
    // Ends the innermost object or array; refuses one that `closing` does not end.
    JsonWriter& close(char closing);
    JsonWriter& integer(long long n);
    JsonWriter& unsignedInteger(unsigned long long n);
    // The comma before a value or a key, when one is due.
    void separate();

    std::string out_;
    // Each open object or array: the character that ends it, and whether a member has been
    // written yet.
    struct Open {
        char close;
        bool started;
    };
    std::vector<Open> open_;
    bool afterKey_ = false;
};

}  // namespace nuvra::bench
