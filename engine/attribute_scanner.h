#pragma once

// Whether a position in markup lies inside the value of a placeholder attribute: a form's
// example text, which is no one's address.

#include <cstddef>
#include <string_view>

namespace nuvra {

// For positions asked in increasing order. A position is inside one when the last quote
// before it, of either kind, opens `placeholder="`; no quote of that kind comes in between,
// so the value has not ended. Each stretch of text is looked at once, whatever the number of
// positions.
class PlaceholderValues {
  public:
    explicit PlaceholderValues(std::string_view text) : text_(text) {}

    bool contains(std::size_t at);

  private:
    struct Quote {
        char mark;
        std::size_t last = std::string_view::npos;
        std::size_t judged = std::string_view::npos;
        bool opens = false;
    };

    bool opensPlaceholder(Quote& q);

    std::string_view text_;
    std::size_t seen_ = 0;
    Quote double_{'"'};
    Quote single_{'\''};
};

}  // namespace nuvra
