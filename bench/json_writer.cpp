/*
 * Builds JSON by appending to one string, with a stack of the objects and arrays still open. What
 * adds a member goes through separate(), which picks between a comma and nothing from the
 * innermost stack entry and the flag that key() leaves behind. open() pushes an entry and close()
 * pops it. A key has to be followed by its value before the next key or the end of the object;
 * otherwise a logic_error is thrown.
 */
#include "bench/json_writer.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace nuvra::bench {

namespace {

// The bytes of a valid UTF-8 run, with what JSON does not allow in a string escaped.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const char* end = nullptr;
        const bool valid = g_utf8_validate_len(text.data(), text.size(), &end);
        const auto good = static_cast<std::size_t>(end - text.data());
        appendEscaped(out, text.substr(0, good));
        if (valid) break;
        // GLib stops at a zero byte too, which is only a control character. Otherwise one
        // replacement a bad byte; the next byte may start a good run again.
        out += text[good] == '\0' ? "\\u0000" : "\\ufffd";
        // Drops the good run and the one byte just replaced, so each round shortens the text and
        // the loop ends.
        text.remove_prefix(good + 1);
    }
    out += '"';
}

JsonWriter& JsonWriter::beginObject() { return open('{', '}'); }
JsonWriter& JsonWriter::endObject() { return close('}'); }
JsonWriter& JsonWriter::beginArray() { return open('[', ']'); }
JsonWriter& JsonWriter::endArray() { return close(']'); }

JsonWriter& JsonWriter::open(char opening, char closing) {
    // Before the push, so that the comma and the started mark go to the parent and not to the new,
    // still empty level.
    separate();
    out_ += opening;
    open_.push_back({closing, false});
    return *this;
}

JsonWriter& JsonWriter::close(char closing) {
    // afterKey_ is checked as well, or {"a":} could be written.
    if (open_.empty() || open_.back().close != closing || afterKey_)
        throw std::logic_error(std::string("JsonWriter: nothing to end with ") + closing);
    open_.pop_back();
    out_ += closing;
    return *this;
}

// separate() runs before the flag is set, so the comma lands in front of the name; the value's own
// separate() then finds the flag and adds nothing after the colon.
JsonWriter& JsonWriter::key(std::string_view name) {
    if (afterKey_) throw std::logic_error("JsonWriter: a key without its value");
    separate();
    appendJsonString(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    appendJsonString(out_, text);
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    separate();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(double d) {
    // null() makes its own separate() call, so this test has to come first, or an array would get
    // two commas.
    if (!std::isfinite(d)) return null();
    separate();
    char buf[32];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, d);
    out_.append(buf, end);
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

// fixed(0.666, 2) writes 0.67. 1e300 with two decimals needs over 300 characters, so it goes to
// value() and comes out as 1e+300.
JsonWriter& JsonWriter::fixed(double d, int decimals) {
    if (!std::isfinite(d)) return null();
    char buf[64];
    const auto [end, error] =
        std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, decimals);
    // A figure too long for the buffer still has to be written.
    if (error != std::errc()) return value(d);
    // Not before the conversion: the two early returns above separate for themselves.
    separate();
    out_.append(buf, end);
    return *this;
}

// The text is not checked, so it must be one complete value.
JsonWriter& JsonWriter::raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
}

void JsonWriter::printLine(std::FILE* to) const {
    std::fwrite(out_.data(), 1, out_.size(), to);
    std::fputc('\n', to);
}

JsonWriter& JsonWriter::integer(long long n) {
    separate();
    out_ += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(unsigned long long n) {
    separate();
    out_ += std::to_string(n);
    return *this;
}

// For [1,2] the first value finds started false and sets it, and the second finds it true and gets
// the comma. At the top level nothing is written between values.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) return;
    if (open_.back().started) out_ += ',';
    open_.back().started = true;
}

}  // namespace nuvra::bench
