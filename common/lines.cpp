/*
 * Line splitting in which breakLength alone decides what a break is, so CR LF counts as one break
 * in spans, counts and conversion alike.
 */
#include "common/lines.h"

namespace nuvra {

std::size_t breakLength(std::string_view text, std::size_t pos) {
    if (text[pos] == '\r') return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    return text[pos] == '\n' ? 1 : 0;
}

LineSpan lineFrom(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && breakLength(text, end) == 0) ++end;
    // Without a final break, next equals the text's size, where Lines stops.
    return {pos, end, end < text.size() ? end + breakLength(text, end) : end};
}

int countLines(std::string_view text) {
    int count = 0;
    // "a\n\nb" gives 3, "a\n" gives 1 and an empty text 0.
    for ([[maybe_unused]] const LineSpan& line : Lines(text)) ++count;
    return count;
}

std::string toCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = breakLength(text, pos);
        if (len == 0) {
            out += text[pos++];
        } else {
            out += "\r\n";
            pos += len;
        }
    }
    return out;
}

}  // namespace nuvra
