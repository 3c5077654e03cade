#include "finder/attribute_scanner.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "finder/ascii_classes.h"
#include "finder/work_meter.h"

namespace nuvra {
namespace {

using std::string_view;
constexpr std::size_t npos = string_view::npos;

bool isAttributeNameCharacter(unsigned char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '_' || c == ':' || c == '.';
}

bool isTagBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool equalCaseless(string_view text, string_view word) {
    return text.size() == word.size() && startsWithCaseless(text, 0, word);
}

// File names of images that stand for a sign, without folder and extension.
// The sign's names in other languages come from the images of university and club pages:
// "Klammeraffe" (German), "chiocciola" (Italian), "arobase" (French), "arroba" (Spanish and
// Portuguese), "kukac" (Hungarian), "apenstaart" (Dutch), "snabel-a" (Swedish and Danish),
// "malpa" (Polish), "zavinac" (Czech).
constexpr string_view kAtImages[] = {
    "at",         "atmark", "at-mark", "at_mark", "atsign",     "at-sign", "at_sign",
    "@",          "arroba", "arobase", "chiocciola", "klammeraffe", "kukac",   "apenstaart",
    "snabel-a",   "snabela", "malpa",  "zavinac"};
constexpr string_view kDotImages[] = {"dot", "period"};

}  // namespace

bool PlaceholderValues::contains(std::size_t at) {
    for (Quote* q : {&double_, &single_}) {
        const void* hit = at > seen_ ? memrchr(text_.data() + seen_, q->mark, at - seen_) : nullptr;
        if (hit) q->last = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
    }
    seen_ = std::max(seen_, at);
    return opensPlaceholder(double_) || opensPlaceholder(single_);
}

bool PlaceholderValues::opensPlaceholder(Quote& q) {
    if (q.last == npos) return false;
    if (q.judged != q.last) {
        q.judged = q.last;
        q.opens = false;
        std::size_t i = q.last;
        auto skipBlanks = [&] {
            while (i > 0 && g_ascii_isspace(text_[i - 1])) --i;
        };
        skipBlanks();
        if (i > 0 && text_[i - 1] == '=') {
            --i;
            skipBlanks();
            constexpr string_view kName = "placeholder";
            q.opens = i >= kName.size() && startsWithCaseless(text_, i - kName.size(), kName) &&
                      (i == kName.size() || !isAttributeNameCharacter(static_cast<unsigned char>(
                                                text_[i - kName.size() - 1])));
        }
    }
    return q.opens;
}

std::optional<Tag> tagAt(string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '<') return std::nullopt;
    const std::size_t last = std::min(text.size(), at + kTagReach);
    for (std::size_t i = at + 1; i < last; ++i) {
        if (text[i] == '>') {
            work::add(i - at);
            return Tag{.begin = at, .end = i};
        }
        if (text[i] == '<') {
            work::add(i - at);
            return std::nullopt;
        }
    }
    work::add(last - at);
    return std::nullopt;
}

bool opensElement(string_view text, const Tag& tag, string_view name) {
    const std::size_t after = tag.begin + 1 + name.size();
    return after <= tag.end && startsWithCaseless(text, tag.begin + 1, name) &&
           (after == tag.end || isTagBlank(text[after]) || text[after] == '/');
}

std::optional<string_view> attributeValue(string_view text, const Tag& tag, string_view name) {
    std::size_t i = tag.begin + 1;
    // The element's name.
    while (i < tag.end && !isTagBlank(text[i]) && text[i] != '/') ++i;
    while (i < tag.end) {
        while (i < tag.end && (isTagBlank(text[i]) || text[i] == '/')) ++i;
        const std::size_t nameBegin = i;
        while (i < tag.end && !isTagBlank(text[i]) && text[i] != '=' && text[i] != '/') ++i;
        const string_view attribute = text.substr(nameBegin, i - nameBegin);
        while (i < tag.end && isTagBlank(text[i])) ++i;
        std::optional<string_view> value;
        if (i < tag.end && text[i] == '=') {
            ++i;
            while (i < tag.end && isTagBlank(text[i])) ++i;
            std::size_t begin = i, end = i;
            if (i < tag.end && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i];
                begin = ++i;
                while (i < tag.end && text[i] != quote) ++i;
                end = i;
                if (i < tag.end) ++i;
            } else {
                while (i < tag.end && !isTagBlank(text[i])) ++i;
                end = i;
            }
            value = text.substr(begin, end - begin);
        }
        if (!attribute.empty() && equalCaseless(attribute, name))
            return value.value_or(string_view());
        if (attribute.empty() && i < tag.end) ++i;
    }
    return std::nullopt;
}

ImageSign imageSign(string_view text, const Tag& tag) {
    if (!opensElement(text, tag, "img")) return ImageSign::None;
    const auto source = attributeValue(text, tag, "src");
    if (!source) return ImageSign::None;
    string_view file = source->substr(0, source->find_first_of("?#"));
    file = file.substr(file.find_last_of('/') + 1);
    file = file.substr(0, file.rfind('.'));
    auto oneOf = [&](const auto& names) {
        return std::any_of(std::begin(names), std::end(names),
                           [&](string_view n) { return equalCaseless(file, n); });
    };
    if (oneOf(kAtImages)) return ImageSign::At;
    if (oneOf(kDotImages)) return ImageSign::Dot;
    return ImageSign::None;
}

bool hidesItself(string_view text, const Tag& tag) {
    if (attributeValue(text, tag, "hidden")) return true;
    const auto style = attributeValue(text, tag, "style");
    if (!style) return false;
    std::string compact;
    for (char c : *style)
        if (!isTagBlank(c)) compact += asciiLower(c);
    return compact.find("display:none") != npos || compact.find("visibility:hidden") != npos;
}

std::optional<Tag> hiddenElementAt(string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at] != '<' ||
        !isAsciiLetter(static_cast<unsigned char>(text[at + 1])))
        return std::nullopt;
    const auto tag = tagAt(text, at);
    if (!tag || !hidesItself(text, *tag)) return std::nullopt;
    std::size_t nameEnd = at + 1;
    while (nameEnd < tag->end && isAsciiLetter(static_cast<unsigned char>(text[nameEnd])))
        ++nameEnd;
    const string_view element = text.substr(at + 1, nameEnd - at - 1);
    const std::size_t reach = std::min(text.size(), tag->end + kTagReach);
    std::size_t open = tag->end;
    while (open < reach && text[open] != '<') ++open;
    work::add(open - tag->end);
    const auto close = tagAt(text, open);
    if (!close || text[close->begin + 1] != '/' ||
        !opensElement(text, {.begin = close->begin + 1, .end = close->end}, asciiLower(element)))
        return std::nullopt;
    return Tag{.begin = at, .end = close->end};
}

std::optional<Tag> hiddenElementBefore(string_view text, std::size_t end, std::size_t floor) {
    if (end <= floor || end > text.size() || text[end - 1] != '>') return std::nullopt;
    // Back from the closing tag's ">": its "<", the opening tag's ">", and that one's "<",
    // each within a tag's reach of the one before and with no other of the two between.
    std::size_t mark = end - 1;
    for (const char next : {'<', '>', '<'}) {
        const std::size_t lowest = std::max(floor, mark > kTagReach ? mark - kTagReach : 0);
        std::size_t i = mark;
        while (i > lowest && text[i - 1] != '<' && text[i - 1] != '>') --i;
        work::add(mark - i);
        if (i == lowest || text[i - 1] != next) return std::nullopt;
        // The last tag must be a closing one.
        if (mark == end - 1 && text[i] != '/') return std::nullopt;
        mark = i - 1;
    }
    const auto element = hiddenElementAt(text, mark);
    if (!element || element->end + 1 != end) return std::nullopt;
    return element;
}

std::size_t TagLookBack::tagStart(std::size_t at) {
    const std::size_t floor = std::max(floor_, at > kTagReach ? at - kTagReach : 0);
    floor_ = std::max(floor_, at);
    if (at <= floor) return npos;
    for (std::size_t i = at; i-- > floor;) {
        work::add(1);
        if (text_[i] == '<') return i;
        if (text_[i] == '>') return npos;
    }
    return npos;
}

std::optional<Tag> TagLookBack::imageOfAlt(std::size_t quote, std::size_t closing) {
    std::size_t i = quote;
    while (i > 0 && isTagBlank(text_[i - 1])) --i;
    if (i == 0 || text_[i - 1] != '=') return std::nullopt;
    --i;
    while (i > 0 && isTagBlank(text_[i - 1])) --i;
    if (i < 4 || !startsWithCaseless(text_, i - 3, "alt") || !isTagBlank(text_[i - 4]))
        return std::nullopt;
    const std::size_t tag = tagStart(i - 3);
    if (tag == npos || !startsWithCaseless(text_, tag, "<img") || !isTagBlank(text_[tag + 4]))
        return std::nullopt;
    const std::size_t reach = std::min(kTagReach, text_.size() - closing);
    const void* end = std::memchr(text_.data() + closing, '>', reach);
    if (!end) return std::nullopt;
    return Tag{.begin = tag,
               .end = static_cast<std::size_t>(static_cast<const char*>(end) - text_.data())};
}

}  // namespace nuvra
