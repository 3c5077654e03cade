/*
 * Compiles one pattern and runs it over a subject, through the JIT or the interpreter as chosen at
 * construction. The constructor builds the PCRE2 objects, span() searches with them and match()
 * cuts out the text that span() found. The searches are const but write their result into the
 * shared match_, so one object must not search on two threads at once.
 */
#include "tests/support/plain_search.h"

#include <stdexcept>

namespace nuvra::test {

PlainSearch::PlainSearch(const char* pattern, Options options) : jit_(options.jit) {
    tables_ = pcre2_maketables(nullptr);
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    pcre2_set_character_tables(cc, tables_);
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | (options.caseless ? PCRE2_CASELESS : 0), &error, &offset, cc);
    pcre2_compile_context_free(cc);
    if (!code_) {
        // The destructor does not run when the constructor throws, so the objects made so far are
        // freed here.
        release();
        throw std::runtime_error("the pattern did not compile");
    }
    match_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    if (jit_) {
        if (pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) != 0) {
            release();
            throw std::runtime_error("the pattern did not compile with JIT");
        }
        stack_ = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
        pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
}

PlainSearch::~PlainSearch() {
    release();
}

// code_ uses tables_ until it is freed, so the tables go last.
void PlainSearch::release() {
    if (stack_) pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(match_);
    pcre2_code_free(code_);
    if (tables_) pcre2_maketables_free(nullptr, tables_);
    stack_ = nullptr;
    context_ = nullptr;
    match_ = nullptr;
    code_ = nullptr;
    tables_ = nullptr;
}

std::pair<std::size_t, std::size_t> PlainSearch::span(std::string_view subject,
                                                      std::size_t from) const {
    // pcre2_jit_match() skips the UTF check, so with JIT the subject must be valid UTF-8.
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const int rc =
        jit_ ? pcre2_jit_match(code_, text, subject.size(), from, PCRE2_NOTEMPTY, match_, context_)
             : pcre2_match(code_, text, subject.size(), from, PCRE2_NOTEMPTY, match_, context_);
    // Errors are negative just as no match is, so both give kNone.
    if (rc <= 0) return kNone;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match_);
    return {ov[0], ov[1]};
}

std::string PlainSearch::match(std::string_view subject) const {
    const auto [begin, end] = span(subject);
    return begin == std::string::npos ? std::string()
                                      : std::string(subject.substr(begin, end - begin));
}

}  // namespace nuvra::test
