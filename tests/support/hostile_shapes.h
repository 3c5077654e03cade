#pragma once

// Markup built to make the address finder slow: for each rule and each written form, a unit
// that the rule turns down, repeated to any size, or one piece as long as the markup. Each
// one that is not linear would show as work or time per byte that grows with the size. The
// engine's tests count the work on them, the extraction benchmark times them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::test {

struct HostileShape {
    const char* name;
    // What the markup begins with, what is repeated, and what ends it.
    std::string_view head;
    std::string_view unit;
    std::string_view end = {};

    std::string make(std::size_t size) const {
        std::string out(head);
        out.reserve(size);
        while (out.size() + unit.size() + end.size() <= size) out += unit;
        out += end;
        while (out.size() < size) out += ' ';
        return out;
    }
};

// One row per rule and per form, named after it.
inline const std::vector<HostileShape>& hostileShapes() {
    static const std::vector<HostileShape> shapes = {
        // The plain search.
        {.name = "plain-long-name", .head = "", .unit = "a", .end = "@b.c"},
        {.name = "plain-at-pairs", .head = "", .unit = "a@"},
        {.name = "plain-long-host", .head = "x@", .unit = "a.", .end = "1"},
        {.name = "plain-dot-at", .head = "", .unit = "a.1@"},
        {.name = "plain-image-names", .head = "", .unit = "a@b.png "},
        {.name = "plain-too-long-names", .head = "", .unit = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@b.de "},
        // A login's user, looked back over from a name after ":".
        {.name = "login-written-at", .head = "", .unit = ":a&lt;at&gt;example.com"},
        {.name = "login-mailto", .head = "", .unit = "mailto:a%40example.com"},
        {.name = "login-capitals", .head = "", .unit = ":a&nbsp;AT&nbsp;example.com"},
        {.name = "login-plain", .head = "", .unit = ":a@example.com"},
        {.name = "login-long-user", .head = "http://", .unit = "a", .end = ":b@acme.de"},
        // Escapes and slashes in front of a name.
        {.name = "escape-backslashes", .head = "", .unit = "\\\\\\\\\\\\a@b.png "},
        {.name = "escape-percent", .head = "", .unit = "%20%20%20a@b.png "},
        {.name = "slash-names", .head = "", .unit = "/a@acme.de "},
        {.name = "apostrophe-names", .head = "", .unit = "a'a'a'a@b.png "},
        // Hosts that are no one's, stand-ins and markers.
        {.name = "public-suffix-hosts", .head = "", .unit = "a@co.uk "},
        {.name = "stand-in-sample-domain", .head = "", .unit = "info@example.fr "},
        {.name = "stand-in-filler", .head = "", .unit = "test@test.co.uk "},
        {.name = "marker-name", .head = "", .unit = "a.nospam.nospam.nospam.nospam.b@example.com "},
        {.name = "marker-host", .head = "", .unit = "info@nospam.nospam.nospam.example.com "},
        {.name = "marker-glued", .head = "", .unit = "aNOSPAMbNOSPAMc@nospam.example.com "},
        {.name = "ssh-remotes", .head = "git clone ", .unit = "git@github.com:a "},
        {.name = "foreign-letters", .head = "", .unit = "\xC3\xBC" "a@acme.de "},
        // What a reader does not see, in and around names and hosts.
        {.name = "unseen-name", .head = "", .unit = "a&shy;a@b.png "},
        {.name = "unseen-before-sign", .head = "", .unit = "a&#8203;@b "},
        {.name = "unseen-host", .head = "", .unit = "a@example.com<wbr>.x "},
        {.name = "unseen-open-comments", .head = "", .unit = "a@example.com<!--"},
        {.name = "unseen-comment-ends", .head = "", .unit = "a-->a (at) b "},
        {.name = "unseen-hidden-name", .head = "", .unit = "an<span hidden>x</span>na@b "},
        {.name = "unseen-many-pieces", .head = "", .unit = "a<wbr>", .end = "@b.c"},
        // The written forms.
        {.name = "written-brackets", .head = "", .unit = "x [at] y "},
        {.name = "written-bracket-blanks", .head = "", .unit = "x [ at ] y ( dot ) "},
        {.name = "written-capitals", .head = "", .unit = "Jan AT x DOT y "},
        {.name = "written-element", .head = "", .unit = "x<code>@</code>y "},
        {.name = "written-tags-around", .head = "", .unit = "<b>x</b>@<b>y</b> "},
        {.name = "written-mailto", .head = "", .unit = "mailto:x%40y "},
        {.name = "written-encoded-mailto", .head = "", .unit = "mailto:%61%61@b "},
        {.name = "written-hex", .head = "", .unit = "<a data-cfemail=\"4142\">x</a> "},
        {.name = "written-long-host", .head = "x [at] ", .unit = "a [dot] ", .end = "1"},
        {.name = "written-plain-dots", .head = "", .unit = "a@b (dot) c "},
        {.name = "written-image-sign", .head = "", .unit = "a<img src=\"klammeraffe.gif\" alt=\"\">b "},
        {.name = "written-image-dots", .head = "x<img src=\"at.gif\">", .unit = "a<img src=\"dot.gif\">", .end = "1"},
        {.name = "written-hidden", .head = "", .unit = "a (at) b<span style=\"display:none\">x</span>.c "},
        {.name = "written-hidden-blanks", .head = "", .unit = "a <b hidden>x</b> (at) <b hidden>y</b> b "},
        {.name = "written-hidden-name", .head = "", .unit = "a<span style=\"display:none\">x</span>@b "},
        {.name = "written-other-images", .head = "", .unit = "<img src=\"/img/photo.jpg\" alt=\"\"> "},
        {.name = "written-open-tags", .head = "", .unit = "<i"},
        {.name = "written-full-width", .head = "", .unit = "a\xEF\xBC\xA0" "b "},
        {.name = "written-full-width-dots", .head = "x\xEF\xBC\xA0", .unit = "a\xEF\xBC\x8E", .end = "1"},
    };
    return shapes;
}

}  // namespace nuvra::test
