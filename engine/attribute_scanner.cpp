#include "engine/attribute_scanner.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "engine/ascii_classes.h"

namespace nuvra {
namespace {

bool isAttributeNameCharacter(unsigned char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '_' || c == ':' || c == '.';
}

}  // namespace

// Searches only from seen_ up to `at` for the last quote of each kind; where that stretch has
// none, the quote found earlier is still the last. A quote at `at` itself does not count. In
// `placeholder="a@b"`, position 13 finds the quote at 12, which opens the value. A position below
// seen_ searches nothing and is judged by the quotes already found, even those after it.
bool PlaceholderValues::contains(std::size_t at) {
    for (Quote* q : {&double_, &single_}) {
        const void* hit = at > seen_ ? memrchr(text_.data() + seen_, q->mark, at - seen_) : nullptr;
        if (hit) q->last = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
    }
    seen_ = std::max(seen_, at);
    return opensPlaceholder(double_) || opensPlaceholder(single_);
}

bool PlaceholderValues::opensPlaceholder(Quote& q) {
    if (q.last == std::string_view::npos) return false;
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
            constexpr std::string_view kName = "placeholder";
            q.opens = i >= kName.size() && startsWithCaseless(text_, i - kName.size(), kName) &&
                      (i == kName.size() || !isAttributeNameCharacter(static_cast<unsigned char>(
                                                text_[i - kName.size() - 1])));
        }
    }
    return q.opens;
}

}  // namespace nuvra
