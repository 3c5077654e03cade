#pragma once

// One plain PCRE2 search of a pattern, as PCRE2 does it on its own: unanchored, from an
// offset, any newline ending a line. The tests hold the finder's own search against it, and
// the benchmarks time the finder against it.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace nuvra::test {

class PlainSearch {
  public:
    struct Options {
        bool caseless = false;
        // Compiled for PCRE2's JIT and matched through it, as a program that wants speed would.
        bool jit = false;
    };

    // Throws when the pattern does not compile.
    explicit PlainSearch(const char* pattern, Options options);
    ~PlainSearch();
    PlainSearch(const PlainSearch&) = delete;
    PlainSearch& operator=(const PlainSearch&) = delete;

    static constexpr std::pair<std::size_t, std::size_t> kNone{std::string::npos,
                                                               std::string::npos};
    // Where the first match at or after `from` begins and ends; kNone for none.
    std::pair<std::size_t, std::size_t> span(std::string_view subject, std::size_t from = 0) const;
    // The first match, or empty.
    std::string match(std::string_view subject) const;

  private:
    void release();

    const uint8_t* tables_ = nullptr;
    pcre2_code* code_ = nullptr;
    pcre2_match_data* match_ = nullptr;
    pcre2_match_context* context_ = nullptr;
    pcre2_jit_stack* stack_ = nullptr;
    bool jit_ = false;
};

}  // namespace nuvra::test
