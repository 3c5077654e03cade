#include "engine/text_lines.h"

#include <glib.h>

#include <functional>
#include <memory>

#include "common/glib_ptr.h"

namespace nuvra {
namespace {

std::string collationKey(std::string_view text) {
    GChars folded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
    GChars key(g_utf8_collate_key(folded.get(), -1));
    return key.get();
}

}  // namespace

std::string_view firstChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // Each character starts at a byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
            if (chars == maxChars) return text.substr(0, pos);
            ++chars;
        }
    }
    return text;
}

CaseInsensitiveKey::CaseInsensitiveKey(std::string_view text) : key_(collationKey(text)) {}

bool CaseInsensitiveKey::matches(std::string_view line) const {
    return CaseInsensitiveKey(firstChars(line, kMaxLineChars)) == *this;
}

std::size_t CaseInsensitiveKey::hash() const {
    return std::hash<std::string>{}(key_);
}

int TextLines::lineCount() const {
    return storedLineCount();
}

std::string TextLines::line(int index) const {
    if (index < 0 || index >= storedLineCount()) return {};
    return storedLine(index, kMaxLineChars);
}

void TextLines::replaceLine(int index, std::string_view text) {
    if (index < 0 || index >= storedLineCount()) return;
    replaceStoredLine(index, text);
}

void TextLines::append(std::string_view line) {
    const bool keep = hashed_ && hashedAt_ == changes();
    // Without a final break the added text goes on the last line.
    const auto before = static_cast<std::size_t>(storedLineCount());
    const bool lastLineChanges = before > 0 && !endsWithBreak();
    std::string added(line);
    added += "\r\n";
    appendStored(added);
    if (!keep) return;
    if (lastLineChanges && keyHashes_.size() >= before) keyHashes_.resize(before - 1);
    hashedAt_ = changes();
}

int TextLines::find(std::string_view text) const {
    if (!hashed_ || hashedAt_ != changes()) {
        keyHashes_.clear();
        hashedAt_ = changes();
        hashed_ = true;
    }
    const CaseInsensitiveKey wanted(text);
    const std::size_t wantedHash = wanted.hash();
    const int count = storedLineCount();
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at == keyHashes_.size())
            keyHashes_.push_back(CaseInsensitiveKey(storedLine(i, kMaxLineChars)).hash());
        // Equal hashes may still be two keys: the line's key decides.
        if (keyHashes_[at] == wantedHash && wanted.matches(storedLine(i, kMaxLineChars))) return i;
    }
    return -1;
}

void TextLines::clear() {
    replaceStoredText({});
}

std::string TextLines::text() const {
    return toCrLf(storedText());
}

void TextLines::setText(std::string_view text) {
    replaceStoredText(toCrLf(text));
}

}  // namespace nuvra
