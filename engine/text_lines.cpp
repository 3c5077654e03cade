#include "engine/text_lines.h"

#include <glib.h>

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

std::optional<LineSpan> lineSpan(std::string_view text, int index) {
    if (index < 0) return std::nullopt;
    int i = 0;
    for (const LineSpan& line : Lines(text))
        if (i++ == index) return line;
    return std::nullopt;
}

std::string lineAt(std::string_view text, int index) {
    auto span = lineSpan(text, index);
    if (!span) return {};
    return std::string(firstChars(textOf(text, *span), kMaxLineChars));
}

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
    return collationKey(firstChars(line, kMaxLineChars)) == key_;
}

int findLine(std::string_view text, std::string_view wanted) {
    CaseInsensitiveKey key(wanted);
    int i = 0;
    for (const LineSpan& line : Lines(text)) {
        if (key.matches(textOf(text, line))) return i;
        ++i;
    }
    return -1;
}

int TextLines::lineCount() const {
    return countLines(rawText());
}

std::string TextLines::line(int index) const {
    return lineAt(rawText(), index);
}

void TextLines::replaceLine(int index, std::string_view text) {
    std::string raw = rawText();
    if (auto span = lineSpan(raw, index)) replaceRaw(span->begin, span->end, text);
}

void TextLines::append(std::string_view line) {
    std::string added(line);
    added += "\r\n";
    auto size = rawText().size();
    replaceRaw(size, size, added);
}

int TextLines::find(std::string_view text) const {
    return findLine(rawText(), text);
}

void TextLines::clear() {
    replaceRaw(0, rawText().size(), {});
}

std::string TextLines::text() const {
    return toCrLf(rawText());
}

void TextLines::setText(std::string_view text) {
    replaceRaw(0, rawText().size(), toCrLf(text));
}

}  // namespace nuvra
