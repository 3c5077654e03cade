#pragma once

// A PCRE2 pattern, tried only anchored at offsets the caller picks.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nuvra {

// Compiled once and shared by every call; the per-call match data keeps calls independent.
class PcrePattern {
  public:
    explicit PcrePattern(const char* source);

    enum class Result { Match, NoMatch, Error };

    struct MatchDataFree {
        void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
    };
    using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

    // Match data for one call's attempts.
    MatchData matchData() const;

    // One anchored attempt at start, giving where the match begins and ends. The subject has
    // been checked for valid UTF-8 already. Inline: searches make one attempt per candidate.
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
    struct TablesFree {
        void operator()(const uint8_t* t) const { pcre2_maketables_free(nullptr, t); }
    };
    struct CodeFree {
        void operator()(pcre2_code* c) const { pcre2_code_free(c); }
    };
    struct MatchContextFree {
        void operator()(pcre2_match_context* m) const { pcre2_match_context_free(m); }
    };
    struct JitStackFree {
        void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
    };

    std::unique_ptr<const uint8_t, TablesFree> tables_;
    std::unique_ptr<pcre2_code, CodeFree> code_;
    std::unique_ptr<pcre2_match_context, MatchContextFree> context_;
    std::unique_ptr<pcre2_jit_stack, JitStackFree> stack_;
    bool jit_ = false;
};

}  // namespace nuvra
