#include "engine/extractors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <glib.h>
#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/address_rules.h"
#include "engine/patterns.h"
#include "engine/written_forms.h"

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

    // One anchored attempt at start, giving where the match begins and ends. The subject has
    // been checked for valid UTF-8 already.
    Result matchAt(std::string_view subject, std::size_t start, pcre2_match_data* md,
                   std::size_t& begin, std::size_t& end) const {
        if (!code_ || !md) return Result::Error;
        const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
        int rc = jit_ ? pcre2_jit_match(code_.get(), bytes, subject.size(), start, PCRE2_NOTEMPTY,
                                        md, context_.get())
                      : pcre2_match(code_.get(), bytes, subject.size(), start,
                                    PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, md, context_.get());
        if (rc == PCRE2_ERROR_NOMATCH) return Result::NoMatch;
        if (rc < 0) return Result::Error;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        begin = ov[0];
        end = ov[1];
        return Result::Match;
    }

    // The same, giving the match itself.
    Result matchAt(std::string_view subject, std::size_t start, pcre2_match_data* md,
                   std::string& out) const {
        std::size_t begin = 0, end = 0;
        Result r = matchAt(subject, start, md, begin, end);
        if (r == Result::Match) out.assign(subject.substr(begin, end - begin));
        return r;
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

// What makes a match of the address pattern an address.

struct SuffixListFree {
    void operator()(const psl_ctx_t* list) const { psl_free(const_cast<psl_ctx_t*>(list)); }
};

// The public suffix list, read once per process: reading it costs more than searching a
// whole ordinary page. The newest of Debian's data file and the copy built into libpsl.
const psl_ctx_t* suffixList() {
    static const std::unique_ptr<const psl_ctx_t, SuffixListFree> list = [] {
        const psl_ctx_t* loaded = psl_latest(nullptr);
        if (!loaded) loaded = psl_builtin();
        return std::unique_ptr<const psl_ctx_t, SuffixListFree>(loaded);
    }();
    return list.get();
}

}  // namespace

bool startsWithCaseless(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

namespace {

// Whether the last label of a domain, ASCII letters only, is a top-level domain that exists.
// Without the list's implicit "*" rule, which would make every name one. The reserved names
// of tests and documentation count too. Pages repeat the same few endings, and asking libpsl
// costs more than a search of the candidate, so each thread remembers its recent answers.
bool isTopLevelDomain(std::string_view label) {
    char lower[64];
    if (label.size() < 2 || label.size() >= sizeof lower) return false;
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < label.size(); ++i) {
        lower[i] = static_cast<char>(label[i] | 0x20);
        hash = (hash ^ static_cast<unsigned char>(lower[i])) * 16777619u;
    }
    lower[label.size()] = '\0';
    const std::string_view name(lower, label.size());
    if (name == "test" || name == "example") return true;

    struct Answer {
        uint8_t size = 0;
        bool exists = false;
        char name[63];
    };
    thread_local std::array<Answer, 256> answers;
    Answer& answer = answers[hash % answers.size()];
    if (answer.size == name.size() && std::memcmp(answer.name, lower, name.size()) == 0)
        return answer.exists;
    const psl_ctx_t* list = suffixList();
    // With no list at all, no ending can be judged; losing every address would be worse.
    bool exists =
        !list || psl_is_public_suffix2(list, lower, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) == 1;
    answer.size = static_cast<uint8_t>(name.size());
    answer.exists = exists;
    std::memcpy(answer.name, lower, name.size());
    return exists;
}

}  // namespace

bool isForeignWordCharacter(gunichar c) {
    return c >= 0x80 && (g_unichar_isalnum(c) || g_unichar_ismark(c));
}

// The character that ends right before `at`, or 0 at the start. The text is valid UTF-8.
gunichar characterBefore(std::string_view text, std::size_t at) {
    if (at == 0) return 0;
    std::size_t begin = at - 1;
    while (begin > 0 && at - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
        --begin;
    return g_utf8_get_char(text.data() + begin);
}

gunichar characterAt(std::string_view text, std::size_t at) {
    return at < text.size() ? g_utf8_get_char(text.data() + at) : 0;
}

namespace {

// Right after "//", "\/\/" or "\u002F\u002F": the user part of a web address.
bool followsDoubleSlash(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, at);
    if (before.ends_with("//") || before.ends_with("\\/\\/")) return true;
    auto escapedSlash = [&](std::size_t i) {
        return text.substr(i, 5) == "\\u002" && (text[i + 5] == 'f' || text[i + 5] == 'F');
    };
    return at >= 12 && escapedSlash(at - 12) && escapedSlash(at - 6);
}

// Where an escape glued to the front of a match ends. A script escape begins with the
// backslash right before the match (and only when that backslash is not itself escaped);
// URL escapes come after it.
std::size_t afterEscapes(std::string_view text, std::size_t start, std::size_t at) {
    auto hexRun = [&](std::size_t from, std::size_t n) {
        if (from + n > at) return false;
        for (std::size_t i = from; i < from + n; ++i)
            if (!isHex(static_cast<unsigned char>(text[i]))) return false;
        return true;
    };
    std::size_t slashes = 0;
    while (slashes < start && text[start - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) {
        const char letter = text[start];
        if (letter == 'u' && hexRun(start + 1, 4))
            start += 5;
        else if (letter == 'x' && hexRun(start + 1, 2))
            start += 3;
        else if (letter == 'n' || letter == 'r' || letter == 't')
            start += 1;
    }
    while (start < at && text[start] == '%' && hexRun(start + 1, 2)) start += 3;
    return start;
}

// Before the "@": no dot at either end and no two in a row.
bool isDotAtom(std::string_view local) {
    return !local.empty() && local.front() != '.' && local.back() != '.' &&
           local.find("..") == std::string_view::npos;
}

// After the "@": labels of 1 to 63 characters, none with "-" at either end.
bool isHostName(std::string_view host) {
    std::size_t begin = 0;
    while (true) {
        std::size_t end = host.find('.', begin);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(begin, end - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (end == host.size()) return true;
        begin = end + 1;
    }
}

bool isAttributeNameCharacter(unsigned char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

}  // namespace

bool isAddressHost(std::string_view host) {
    // The ending first: it turns down most of what pages hold, image names above all.
    return isTopLevelDomain(host.substr(host.rfind('.') + 1)) && isHostName(host);
}

std::size_t nameStart(std::string_view text, std::size_t start, std::size_t at) {
    const std::string_view local = text.substr(start, at - start);
    // A percent-encoded "//" inside it: the user part of an encoded web address.
    for (std::size_t i = local.find('%'); i != std::string_view::npos; i = local.find('%', i + 1))
        if (startsWithCaseless(local, i, "%2f%2f")) return std::string_view::npos;
    const std::size_t from = afterEscapes(text, start, at);
    if (from >= at || !isDotAtom(text.substr(from, at - from))) return std::string_view::npos;
    if (followsDoubleSlash(text, start) || followsDoubleSlash(text, from))
        return std::string_view::npos;
    return from;
}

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

namespace {

// The address in the match [start, end) whose "@" is at `at`, or an empty view when the
// match is not one.
std::string_view addressIn(std::string_view text, std::size_t start, std::size_t at,
                           std::size_t end, PlaceholderValues& placeholders) {
    const std::string_view none;
    if (!isAddressHost(text.substr(at + 1, end - at - 1))) return none;
    const std::size_t from = nameStart(text, start, at);
    if (from == std::string_view::npos) return none;
    if (isForeignWordCharacter(characterBefore(text, from)) ||
        isForeignWordCharacter(characterAt(text, end)))
        return none;
    if (placeholders.contains(from)) return none;
    return text.substr(from, end - from);
}

}  // namespace

std::string extractUrl(std::string_view line) {
    if (line.empty() || !validUtf8(line)) return {};
    if (auto url = matchScheme(line); !url.empty()) return url;
    return matchBare(line);
}

namespace {

// The first address the markup holds plainly.
std::string findPlainAddress(std::string_view markup) {
    const Pattern& pattern = addressPattern();
    auto md = pattern.matchData();
    PlaceholderValues placeholders(markup);
    // A match begins where the run of local-part characters before an "@" begins, or where
    // the search started again if that is later. "@" is in no run, so each run is found
    // once, scanning back from its "@".
    std::size_t restart = 0;
    std::size_t pos = 0;
    while (pos < markup.size()) {
        const void* hit = std::memchr(markup.data() + pos, '@', markup.size() - pos);
        if (!hit) return {};
        const std::size_t at = static_cast<const char*>(hit) - markup.data();
        pos = at + 1;
        std::size_t start = at;
        while (start > restart && isLocalPart(static_cast<unsigned char>(markup[start - 1])))
            --start;
        // The domain needs a dot after its first character. Domains of different "@"s
        // never overlap, so this look stays linear.
        bool dot = false;
        for (std::size_t k = at + 2;
             !dot && k < markup.size() && isDomain(static_cast<unsigned char>(markup[k - 1])); ++k)
            dot = markup[k] == '.';
        if (start == at || !dot) continue;

        std::size_t begin = 0, end = 0;
        switch (pattern.matchAt(markup, start, md.get(), begin, end)) {
            case Pattern::Result::Error:
                return {};
            case Pattern::Result::NoMatch:
                continue;
            case Pattern::Result::Match:
                break;
        }
        // The match is taken as the pattern gives it: when it is no address, no shorter
        // ending is tried, and the search starts again right after it.
        if (auto address = addressIn(markup, begin, at, end, placeholders); !address.empty())
            return std::string(address);
        restart = end;
        pos = end;
    }
    return {};
}

}  // namespace

std::string findAddress(std::string_view markup) {
    if (markup.empty() || !validUtf8(markup)) return {};
    // A page that holds an address plainly gives it, wherever a written form stands.
    if (std::string plain = findPlainAddress(markup); !plain.empty()) return plain;
    return findWrittenAddress(markup);
}

}  // namespace nuvra
