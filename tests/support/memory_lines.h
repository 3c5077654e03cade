#pragma once

// A result list held in memory, by the same line rules as the window's panes: the tests'
// reference for the panes, and the lists of runs without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/lines.h"
#include "engine/text_lines.h"

namespace nuvra {

// The line rules over a whole text, for storage that holds nothing better.
std::optional<LineSpan> lineSpan(std::string_view text, int index);

// A result list held in memory.
class MemoryLines : public TextLines {
  public:
    MemoryLines() = default;
    explicit MemoryLines(std::string_view text) { setText(text); }

  protected:
    int storedLineCount() const override { return countLines(text_); }
    std::string storedLine(int index, std::size_t maxChars) const override;
    void replaceStoredLine(int index, std::string_view with) override;
    bool endsWithBreak() const override;
    void appendStored(std::string_view text) override { edit(text_.size(), text_.size(), text); }
    std::string storedText() const override { return text_; }
    void replaceStoredText(std::string_view text) override { edit(0, text_.size(), text); }
    std::uint64_t changes() const override { return changes_; }

  private:
    void edit(std::size_t begin, std::size_t end, std::string_view with);
    std::string text_;
    std::uint64_t changes_ = 0;
};

}  // namespace nuvra
