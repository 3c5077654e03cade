#pragma once

// Line rules shared by every text pane, over the common line splitting: lines by index, cut
// to their length, and found without regard to case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"
#include "engine/host.h"

namespace nuvra {

// At most maxChars characters of UTF-8 text, never cutting a character in two.
std::string_view firstChars(std::string_view text, std::size_t maxChars);

// Equality without regard to case by the user's locale: both sides are case-folded, then
// collated. Build it once and test many lines against it.
class CaseInsensitiveKey {
  public:
    explicit CaseInsensitiveKey(std::string_view text);
    // Compares with the first kMaxLineChars characters of line.
    bool matches(std::string_view line) const;
    // Equal keys give equal hashes.
    std::size_t hash() const;
    bool operator==(const CaseInsensitiveKey&) const = default;

  private:
    std::string key_;
};

// A result list over some text storage. Subclasses give the storage line by line; the line
// rules live here.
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
    // The storage by the rules of common/lines.h: a line ends at CR LF, a lone CR or a lone
    // LF, and a final break adds no line.
    virtual int storedLineCount() const = 0;
    // Line index (0 <= index < storedLineCount()) without its break, at most maxChars
    // characters of it.
    virtual std::string storedLine(int index, std::size_t maxChars) const = 0;
    // Replaces the text of line index, not its break.
    virtual void replaceStoredLine(int index, std::string_view with) = 0;
    virtual bool endsWithBreak() const = 0;
    virtual void appendStored(std::string_view text) = 0;
    // The stored text as it is, with whatever line breaks it holds.
    virtual std::string storedText() const = 0;
    virtual void replaceStoredText(std::string_view text) = 0;
    // Counts every change of the stored text, whoever makes it.
    virtual std::uint64_t changes() const = 0;

  private:
    // The hash of each line's key, from the first line on, for as many lines as a search
    // has read since the text last changed; an append keeps them. A run checks every hit
    // against the whole list, and keys over long lines cost more than the rest of a check.
    mutable std::vector<std::size_t> keyHashes_;
    mutable std::uint64_t hashedAt_ = 0;
    mutable bool hashed_ = false;
};

}  // namespace nuvra
