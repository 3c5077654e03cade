#include "engine/result_line.h"

namespace nuvra {

std::string resultLine(std::string_view text, std::string_view pageUrl) {
    std::string line;
    line.reserve(text.size() + pageUrl.size() + 3);
    line.append(text).append(" (").append(pageUrl).append(")");
    return line;
}

std::optional<ResultLineParts> splitResultLine(std::string_view line) {
    const auto open = line.find(" (");
    if (open == std::string_view::npos || line.size() < open + 3 || line.back() != ')')
        return std::nullopt;
    return ResultLineParts{.text = line.substr(0, open),
                           .page = line.substr(open + 2, line.size() - open - 3)};
}

}  // namespace nuvra
