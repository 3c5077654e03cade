#include "engine/text_lines.h"

#include <glib.h>

#include <memory>

#include "common/glib_ptr.h"

namespace nuvra {

std::size_t breakLength(std::string_view text, std::size_t pos) {
    if (text[pos] == '\r') return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    return text[pos] == '\n' ? 1 : 0;
}

namespace {

std::string collationKey(std::string_view text) {
    GChars folded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())));
    GChars key(g_utf8_collate_key(folded.get(), -1));
    return key.get();
}

}  // namespace

int countLines(std::string_view text) {
    int count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++count;
        while (pos < text.size() && breakLength(text, pos) == 0) ++pos;
        if (pos < text.size()) pos += breakLength(text, pos);
    }
    return count;
}

std::optional<LineSpan> lineSpan(std::string_view text, int index) {
    if (index < 0) return std::nullopt;
    std::size_t pos = 0;
    for (int i = 0; pos < text.size(); ++i) {
        std::size_t end = pos;
        while (end < text.size() && breakLength(text, end) == 0) ++end;
        if (i == index) return LineSpan{pos, end};
        pos = end < text.size() ? end + breakLength(text, end) : end;
    }
    return std::nullopt;
}

std::string lineAt(std::string_view text, int index) {
    auto span = lineSpan(text, index);
    if (!span) return {};
    return std::string(
        firstChars(text.substr(span->begin, span->end - span->begin), kMaxLineChars));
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
    std::size_t pos = 0;
    for (int i = 0; pos < text.size(); ++i) {
        std::size_t end = pos;
        while (end < text.size() && breakLength(text, end) == 0) ++end;
        if (key.matches(text.substr(pos, end - pos))) return i;
        pos = end < text.size() ? end + breakLength(text, end) : end;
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
