#pragma once

// Line rules shared by every text pane, over the common line splitting: lines by index, cut
// to their length, and found without regard to case.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/lines.h"
#include "engine/host.h"

namespace nuvra {

std::optional<LineSpan> lineSpan(std::string_view text, int index);
// The line, cut to kMaxLineChars characters; empty past the last line.
std::string lineAt(std::string_view text, int index);
// At most maxChars characters of UTF-8 text, never cutting a character in two.
std::string_view firstChars(std::string_view text, std::size_t maxChars);

// Equality without regard to case by the user's locale: both sides are case-folded, then
// collated. Build it once and test many lines against it.
class CaseInsensitiveKey {
  public:
    explicit CaseInsensitiveKey(std::string_view text);
    // Compares with the first kMaxLineChars characters of line.
    bool matches(std::string_view line) const;

  private:
    std::string key_;
};

int findLine(std::string_view text, std::string_view wanted);

// A result list over some text storage. Subclasses give the storage; the line rules live here.
class TextLines : public ResultList {
  public:
    int lineCount() const override;
    std::string line(int index) const override;
    void replaceLine(int index, std::string_view text) override;
    void append(std::string_view line) override;
    int find(std::string_view text) const override;
    void clear() override;
    std::string text() const override;
    void setText(std::string_view text) override;

  protected:
    // The stored text as it is, with whatever line breaks it holds.
    virtual std::string rawText() const = 0;
    // Replaces bytes [begin, end) of the stored text.
    virtual void replaceRaw(std::size_t begin, std::size_t end, std::string_view with) = 0;
};

// A result list held in memory.
class MemoryLines : public TextLines {
  public:
    MemoryLines() = default;
    explicit MemoryLines(std::string_view text) { setText(text); }

  protected:
    std::string rawText() const override { return text_; }
    void replaceRaw(std::size_t begin, std::size_t end, std::string_view with) override {
        text_.replace(begin, end - begin, with);
    }

  private:
    std::string text_;
};

}  // namespace nuvra
