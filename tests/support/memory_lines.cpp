#include "tests/support/memory_lines.h"

namespace nuvra {

std::optional<LineSpan> lineSpan(std::string_view text, int index) {
    if (index < 0) return std::nullopt;
    int i = 0;
    for (const LineSpan& line : Lines(text))
        if (i++ == index) return line;
    return std::nullopt;
}

std::string MemoryLines::storedLine(int index, std::size_t maxChars) const {
    auto span = lineSpan(text_, index);
    if (!span) return {};
    return std::string(firstChars(textOf(text_, *span), maxChars));
}

void MemoryLines::replaceStoredLine(int index, std::string_view with) {
    if (auto span = lineSpan(text_, index)) edit(span->begin, span->end, with);
}

bool MemoryLines::endsWithBreak() const {
    return !text_.empty() && breakLength(text_, text_.size() - 1) > 0;
}

void MemoryLines::edit(std::size_t begin, std::size_t end, std::string_view with) {
    text_.replace(begin, end - begin, with);
    ++changes_;
}

}  // namespace nuvra
