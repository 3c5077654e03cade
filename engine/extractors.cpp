#include "engine/extractors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/patterns.h"

namespace nuvra {
namespace {

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* m) const { pcre2_match_context_free(m); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct TablesDeleter {
    void operator()(const uint8_t* t) const { pcre2_maketables_free(nullptr, t); }
};

// A compiled pattern, tried only anchored at offsets the caller picks. Compiled once and
// shared by every call; the per-call match data keeps calls independent.
class Pattern {
  public:
    explicit Pattern(const char* source) {
        // Tables made in the C locale: word characters and letters are ASCII only.
        tables_.reset(pcre2_maketables(nullptr));
        std::unique_ptr<pcre2_compile_context, CompileContextDeleter> cc(
            pcre2_compile_context_create(nullptr));
        pcre2_set_character_tables(cc.get(), tables_.get());
        pcre2_set_newline(cc.get(), PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Without the start optimisation: it would scan ahead for a character the pattern
        // requires (the dot of a host) on every attempt, which is quadratic where attempts
        // are many and that character never comes.
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                                  PCRE2_UTF | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE, &error,
                                  &offset, cc.get()));
        if (code_) jit_ = pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) == 0;

        // A real match must never be lost to a resource limit.
        context_.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(context_.get(), UINT32_MAX);
        pcre2_set_depth_limit(context_.get(), UINT32_MAX);
        pcre2_set_heap_limit(context_.get(), UINT32_MAX);
        if (jit_) {
            stack_.reset(pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr));
            pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
        }
    }

    enum class Result { Match, NoMatch, Error };
    using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

    // Match data for one call's attempts.
    MatchData matchData() const {
        return MatchData(code_ ? pcre2_match_data_create_from_pattern(code_.get(), nullptr)
                               : nullptr);
    }

    // One anchored attempt at start. The subject has been checked for valid UTF-8 already.
    Result matchAt(std::string_view subject, std::size_t start, pcre2_match_data* md,
                   std::string& out) const {
        if (!code_ || !md) return Result::Error;
        const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
        int rc = jit_ ? pcre2_jit_match(code_.get(), bytes, subject.size(), start, PCRE2_NOTEMPTY,
                                        md, context_.get())
                      : pcre2_match(code_.get(), bytes, subject.size(), start,
                                    PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, md, context_.get());
        if (rc == PCRE2_ERROR_NOMATCH) return Result::NoMatch;
        if (rc < 0) return Result::Error;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        out.assign(subject.substr(ov[0], ov[1] - ov[0]));
        return Result::Match;
    }

  private:
    std::unique_ptr<const uint8_t, TablesDeleter> tables_;
    std::unique_ptr<pcre2_code, CodeDeleter> code_;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context_;
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack_;
    bool jit_ = false;
};

// The engine rejects a subject that is not valid UTF-8, and so do we, once per call rather
// than once per attempt. ASCII, the bulk of any page, is skipped eight bytes at a time.
bool validUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < len) return false;
        for (int i = 1; i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += len;
    }
    return true;
}

bool isWord(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool isLocalPart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '%' || c == '+' || c == '-';
}

bool isDomain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

bool isLetter(char c, char lower) {
    return c == lower || c == lower - ('a' - 'A');
}

const Pattern& schemePattern() {
    static const Pattern p(kSchemePattern);
    return p;
}
const Pattern& barePattern() {
    static const Pattern p(kBarePattern);
    return p;
}
const Pattern& addressPattern() {
    static const Pattern p(kAddressPattern);
    return p;
}

// Runs the leftmost search as a series of anchored attempts at the offsets where a match can
// begin, in increasing order. `next(from)` gives the first such offset at or after `from`, or
// npos. The patterns begin with a repeat that must run to the end of its run of characters,
// so one attempt per run decides the whole run: this keeps the search linear where a plain
// search would try every offset of a long run again.
template <class Next>
std::string leftmost(const Pattern& pattern, std::string_view subject, Next next) {
    std::string out;
    auto md = pattern.matchData();
    for (std::size_t at = next(0); at != std::string_view::npos; at = next(at + 1)) {
        switch (pattern.matchAt(subject, at, md.get(), out)) {
            case Pattern::Result::Match:
                return out;
            case Pattern::Result::Error:
                return {};
            case Pattern::Result::NoMatch:
                break;
        }
    }
    return {};
}

std::string matchScheme(std::string_view line) {
    // Calling the engine costs more than looking at the next three letters first.
    return leftmost(schemePattern(), line, [&](std::size_t from) {
        for (std::size_t i = from; i + 3 < line.size(); ++i) {
            if (isLetter(line[i], 'h') && isLetter(line[i + 1], 't') &&
                isLetter(line[i + 2], 't') && isLetter(line[i + 3], 'p'))
                return i;
        }
        return std::string_view::npos;
    });
}

std::string matchBare(std::string_view line) {
    // Only the first character of each run of word characters: a start inside the run gives
    // the same continuation as the run's start, which lies further left.
    // A run can only begin a host when a dot and a word character follow it.
    auto word = [&](std::size_t i) {
        return i < line.size() && isWord(static_cast<unsigned char>(line[i]));
    };
    return leftmost(barePattern(), line, [&](std::size_t from) {
        for (std::size_t i = from; i < line.size(); ++i) {
            if (!word(i) || (i > 0 && word(i - 1))) continue;
            std::size_t end = i;
            while (word(end)) ++end;
            if (end < line.size() && line[end] == '.' && word(end + 1)) return i;
            i = end;
        }
        return std::string_view::npos;
    });
}

}  // namespace

std::string extractUrl(std::string_view line) {
    if (line.empty() || !validUtf8(line)) return {};
    if (auto url = matchScheme(line); !url.empty()) return url;
    return matchBare(line);
}

std::string findAddress(std::string_view markup) {
    if (markup.empty() || !validUtf8(markup)) return {};
    // A match begins where the run of local-part characters before an "@" begins. "@" is in
    // no run, so each run is found once, scanning back from its "@".
    std::size_t searchFrom = 0;
    return leftmost(addressPattern(), markup, [&](std::size_t from) {
        std::size_t pos = std::max(from, searchFrom);
        while (pos < markup.size()) {
            const void* hit = std::memchr(markup.data() + pos, '@', markup.size() - pos);
            if (!hit) return std::string_view::npos;
            std::size_t at = static_cast<const char*>(hit) - markup.data();
            std::size_t start = at;
            while (start > 0 && isLocalPart(static_cast<unsigned char>(markup[start - 1]))) --start;
            searchFrom = at + 1;
            // The domain needs a dot after its first character. Domains of different "@"s
            // never overlap, so this look stays linear.
            bool dot = false;
            for (std::size_t k = at + 2;
                 !dot && k < markup.size() && isDomain(static_cast<unsigned char>(markup[k - 1]));
                 ++k)
                dot = markup[k] == '.';
            if (start < at && dot) return start;
            pos = at + 1;
        }
        return std::string_view::npos;
    });
}

}  // namespace nuvra
