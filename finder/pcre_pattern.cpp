#include "finder/pcre_pattern.h"

namespace nuvra {
namespace {

struct CompileContextFree {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

}  // namespace

PcrePattern::PcrePattern(const char* source) {
    // Tables made in the C locale: word characters and letters are ASCII only.
    tables_.reset(pcre2_maketables(nullptr));
    std::unique_ptr<pcre2_compile_context, CompileContextFree> cc(
        pcre2_compile_context_create(nullptr));
    pcre2_set_character_tables(cc.get(), tables_.get());
    pcre2_set_newline(cc.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Without the start optimisation: it would scan ahead for a character the pattern
    // requires (the dot of a host) on every attempt, which is quadratic where attempts
    // are many and that character never comes.
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                              PCRE2_UTF | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE, &error, &offset,
                              cc.get()));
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

PcrePattern::MatchData PcrePattern::matchData() const {
    return MatchData(code_ ? pcre2_match_data_create_from_pattern(code_.get(), nullptr) : nullptr);
}

}  // namespace nuvra
