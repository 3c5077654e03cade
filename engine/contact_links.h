#pragma once

// Which links of a page that gave no address lead to the pages of its site that may give one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page_link.h"

namespace nuvra {

// A line follows at most this many of its page's links.
inline constexpr std::size_t kMaxContactPages = 3;

// Whether two http or https addresses belong to one site: the same registrable domain by the
// public suffix list ("www.acme.de" and "acme.de" are one, "acme.co.uk" and "other.co.uk"
// two), or the same IP address or suffix-less host.
bool sameSite(std::string_view a, std::string_view b);

// The links of the page at pageUrl worth following, best first, at most `most` of them: those
// to an http or https page of the same site, neither the page itself nor a part of it, nor a
// file that is no page, whose words name a contact or legal-notice page (first) or an about,
// team, company or directions page (after them). Links that say the same come in the page's
// order; each address comes once.
std::vector<std::string> rankContactLinks(std::string_view pageUrl,
                                          const std::vector<PageLink>& links,
                                          std::size_t most = kMaxContactPages);

// The text folded as the ranking reads it: lower case, without accents, compatibility forms
// made plain, every run of what is not a letter or a digit one space, with a space at each
// end ("Über-Uns!" reads " uber uns ").
std::string foldLinkText(std::string_view text);

}  // namespace nuvra
