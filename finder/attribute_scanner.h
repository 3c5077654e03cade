#pragma once

// What the tags and attributes around an address say: whether a position lies in a form's
// example text, which image stands for a sign, which element hides itself.

#include <cstddef>
#include <optional>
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

// A tag looked for around an address is at most this long.
inline constexpr std::size_t kTagReach = 512;

// A tag: its "<" and its ">".
struct Tag {
    std::size_t begin;
    std::size_t end;
};

// The tag whose "<" is at `at`, when its ">" comes within reach and no "<" before it: each
// byte is then looked at for one tag at most, however many begin.
std::optional<Tag> tagAt(std::string_view text, std::size_t at);

// The value of the tag's attribute `name` (in small letters; the markup's in any case).
std::optional<std::string_view> attributeValue(std::string_view text, const Tag& tag,
                                               std::string_view name);

// Whether the tag opens the element `name` (in small letters).
bool opensElement(std::string_view text, const Tag& tag, std::string_view name);

// What an image stands for by the name of its file, whatever its alt text says.
enum class ImageSign { None, At, Dot };
ImageSign imageSign(std::string_view text, const Tag& tag);

// Whether the tag's own style attribute hides its element.
bool hidesItself(std::string_view text, const Tag& tag);

// An element that its own style hides and that holds only text: from the "<" of its opening
// tag to the ">" of its closing one. The one whose opening tag begins at `at`, or none.
std::optional<Tag> hiddenElementAt(std::string_view text, std::size_t at);

// The one that ends right before `end` and begins at `floor` or later, or none. Looking back
// finds where it may begin, and hiddenElementAt says whether it is one.
std::optional<Tag> hiddenElementBefore(std::string_view text, std::size_t end, std::size_t floor);

// Looks back for the "<" of the tag that holds a position, no further back than the last such
// look began, so that no stretch is looked at twice.
class TagLookBack {
  public:
    explicit TagLookBack(std::string_view text) : text_(text) {}

    // npos when there is none near.
    std::size_t tagStart(std::size_t at);

    // The image whose alt text lies between the quotes at `quote` and `closing`, or none.
    std::optional<Tag> imageOfAlt(std::size_t quote, std::size_t closing);

  private:
    std::string_view text_;
    std::size_t floor_ = 0;
};

}  // namespace nuvra
