#pragma once

// A line of the result list: what a page gave and the page's address, `text (page URL)`.
// The run writes it; the save and the benchmarks read its two parts again.

#include <optional>
#include <string>
#include <string_view>

namespace nuvra {

struct ResultLineParts {
    std::string_view text;
    std::string_view page;
};

std::string resultLine(std::string_view text, std::string_view pageUrl);

// The two parts, or nothing when the line has no page part in brackets at its end. The text
// ends at the first " (", as no address holds one; the page may hold brackets of its own.
std::optional<ResultLineParts> splitResultLine(std::string_view line);

}  // namespace nuvra
