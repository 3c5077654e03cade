#pragma once

// Splitting text into lines. A line ends at CR LF, a lone CR or a lone LF; after a final
// break there is no further, empty line.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace nuvra {

// Length of the line break at pos (which must lie within text), or 0 when there is none.
std::size_t breakLength(std::string_view text, std::size_t pos);

// Byte offsets of one line within a text: [begin, end) without its break, and where the
// next line begins, past the break.
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    bool hasBreak() const { return next > end; }
};

// The line that begins at pos (at most the text's size).
LineSpan lineFrom(std::string_view text, std::size_t pos);
// The line's text, without its break.
inline std::string_view textOf(std::string_view text, const LineSpan& line) {
    return text.substr(line.begin, line.end - line.begin);
}

// The lines of a text, in order: for (LineSpan line : Lines(text)).
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    class Iterator {
      public:
        using value_type = LineSpan;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(std::string_view text, std::size_t pos)
            : text_(text), line_(lineFrom(text, pos)) {}
        const LineSpan& operator*() const { return line_; }
        const LineSpan* operator->() const { return &line_; }
        Iterator& operator++() {
            line_ = lineFrom(text_, line_.next);
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const Iterator& other) const { return line_.begin == other.line_.begin; }

      private:
        std::string_view text_;
        LineSpan line_;
    };

    Iterator begin() const { return Iterator(text_, 0); }
    Iterator end() const { return Iterator(text_, text_.size()); }

  private:
    std::string_view text_;
};

int countLines(std::string_view text);
// Turns every lone CR or LF into CR LF.
std::string toCrLf(std::string_view text);

}  // namespace nuvra
