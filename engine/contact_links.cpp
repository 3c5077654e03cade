#include "engine/contact_links.h"

#include <glib.h>
#include <libpsl.h>

#include <algorithm>
#include <array>
#include <optional>

#include "common/glib_ptr.h"
#include "engine/contact_words.h"
#include "finder/suffix_list.h"

namespace nuvra {
namespace {

// An http or https address taken apart; nothing for any other.
struct WebAddress {
    std::string scheme;
    std::string host;
    int port = -1;
    std::string path;  // still escaped
    std::string query;
    // Everything but the fragment: two addresses that differ only there are one page.
    std::string page() const {
        return scheme + "://" + host + ":" + std::to_string(port) + path + "?" + query;
    }
};

std::optional<WebAddress> parseWeb(std::string_view text) {
    const std::string copy(text);
    GUriPtr uri(g_uri_parse(
        copy.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr));
    if (!uri) return std::nullopt;
    WebAddress a;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    if (!scheme || !host || !*host) return std::nullopt;
    GChars lowerScheme(g_ascii_strdown(scheme, -1));
    a.scheme = lowerScheme.get();
    if (a.scheme != "http" && a.scheme != "https") return std::nullopt;
    GChars lowerHost(g_ascii_strdown(host, -1));
    a.host = lowerHost.get();
    a.port = g_uri_get_port(uri.get());
    if (a.port < 0) a.port = a.scheme == "https" ? 443 : 80;
    a.path = g_uri_get_path(uri.get());
    if (a.path.empty()) a.path = "/";
    if (const char* query = g_uri_get_query(uri.get())) a.query = query;
    return a;
}

// The site a host belongs to: its registrable domain, or the host itself when it has none
// (an IP address, "localhost", a public suffix).
std::string siteOf(const std::string& host) {
    if (g_hostname_is_ip_address(host.c_str())) return host;
    const char* domain =
        suffixList() ? psl_registrable_domain(suffixList(), host.c_str()) : nullptr;
    return domain ? std::string(domain) : host;
}

std::string unescaped(const std::string& text) {
    GChars plain(g_uri_unescape_string(text.c_str(), nullptr));
    return plain ? std::string(plain.get()) : text;
}

// Endings of files that are no page: documents, pictures, sound and film, archives,
// programs.
constexpr std::array<std::string_view, 40> kFileEndings = {
    ".pdf",  ".doc",  ".docx", ".xls",  ".xlsx", ".ppt", ".pptx", ".odt",  ".ods", ".odp",
    ".rtf",  ".csv",  ".txt",  ".jpg",  ".jpeg", ".png", ".gif",  ".webp", ".svg", ".bmp",
    ".tif",  ".tiff", ".ico",  ".heic", ".avif", ".mp3", ".mp4",  ".wav",  ".avi", ".mov",
    ".webm", ".zip",  ".rar",  ".7z",   ".tar",  ".gz",  ".tgz",  ".exe",  ".dmg", ".apk",
};

bool isFileNoPage(const std::string& escapedPath) {
    // Only the end of the path tells, and only its last few characters once unescaped.
    const std::string tail = unescaped(
        escapedPath.substr(escapedPath.size() - std::min<std::size_t>(escapedPath.size(), 32)));
    std::string name = tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 8));
    for (char& c : name) c = g_ascii_tolower(c);
    return std::any_of(kFileEndings.begin(), kFileEndings.end(),
                       [&](std::string_view end) { return name.ends_with(end); });
}

bool writtenWithoutSpaces(gunichar c) {
    switch (g_unichar_get_script(c)) {
        case G_UNICODE_SCRIPT_HAN:
        case G_UNICODE_SCRIPT_HIRAGANA:
        case G_UNICODE_SCRIPT_KATAKANA:
        case G_UNICODE_SCRIPT_HANGUL:
        case G_UNICODE_SCRIPT_THAI:
            return true;
        default:
            return false;
    }
}

// A word as it is looked for in folded text.
struct Needle {
    std::string text;
    ContactTier tier;
};

// The words by the byte they begin with: those of scripts with spaces by the byte after their
// leading space, the others by their first byte. A text is then read once, and at each place
// only the few words that can begin there are compared.
struct Needles {
    std::array<std::vector<Needle>, 256> spaced;
    std::array<std::vector<Needle>, 256> unspaced;
};

const Needles& needles() {
    static const Needles all = [] {
        Needles by;
        for (const auto& language : contactWords()) {
            for (std::string_view word : language.words) {
                const bool prefix = word.ends_with('*');
                if (prefix) word.remove_suffix(1);
                std::string folded = foldLinkText(word);  // " word "
                if (folded.size() < 3) continue;
                const gunichar first = g_utf8_get_char(folded.c_str() + 1);
                if (writtenWithoutSpaces(first)) {
                    folded = folded.substr(1, folded.size() - 2);
                    by.unspaced[static_cast<unsigned char>(folded[0])].push_back(
                        {std::move(folded), language.tier});
                    continue;
                }
                if (prefix) folded.pop_back();
                by.spaced[static_cast<unsigned char>(folded[1])].push_back(
                    {std::move(folded), language.tier});
            }
        }
        return by;
    }();
    return all;
}

// The best tier whose words the folded text holds; nothing when it holds none.
std::optional<ContactTier> tierOf(std::string_view folded) {
    const Needles& by = needles();
    std::optional<ContactTier> best;
    auto look = [&](const std::vector<Needle>& list, std::size_t at) {
        for (const auto& needle : list) {
            if (best && *best <= needle.tier) continue;
            if (folded.substr(at, needle.text.size()) == needle.text) best = needle.tier;
        }
    };
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (c == ' ' && i + 1 < folded.size())
            look(by.spaced[static_cast<unsigned char>(folded[i + 1])], i);
        look(by.unspaced[c], i);
        if (best == ContactTier::Contact) break;
    }
    return best;
}

// What of a link's text is read: menus say what a page is in a few words.
constexpr std::size_t kMostBytesRead = 200;
// How many of a page's links are looked at: its menus come early.
constexpr std::size_t kMostLinks = 2000;

// Appends the folded form of a run of text that is not ASCII.
void appendFolded(std::string& out, std::string_view run) {
    GChars valid(g_utf8_make_valid(run.data(), static_cast<gssize>(run.size())));
    GChars lower(g_utf8_casefold(valid.get(), -1));
    GChars plain(lower ? g_utf8_normalize(lower.get(), -1, G_NORMALIZE_NFKD) : nullptr);
    if (!plain) return;
    for (const char* p = plain.get(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_ismark(c)) continue;
        if (g_unichar_isalnum(c)) {
            char bytes[6];
            out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
        } else if (out.back() != ' ') {
            out += ' ';
        }
    }
}

std::string_view head(std::string_view text) {
    return text.substr(0, std::min(text.size(), kMostBytesRead));
}

}  // namespace

std::string foldLinkText(std::string_view text) {
    std::string out = " ";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Most of what menus say is ASCII, which folds without GLib's tables.
            if (c >= 'A' && c <= 'Z')
                out += static_cast<char>(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += static_cast<char>(c);
            else if (out.back() != ' ')
                out += ' ';
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        appendFolded(out, text.substr(i, end - i));
        i = end;
    }
    if (out.back() != ' ') out += ' ';
    return out;
}

bool sameSite(std::string_view a, std::string_view b) {
    const auto first = parseWeb(a), second = parseWeb(b);
    return first && second && siteOf(first->host) == siteOf(second->host);
}

std::vector<std::string> rankContactLinks(std::string_view pageUrl,
                                          const std::vector<PageLink>& links, std::size_t most) {
    const auto page = parseWeb(pageUrl);
    if (!page || most == 0) return {};
    const std::string site = siteOf(page->host);

    struct Candidate {
        int rank;
        std::size_t order;
        std::string href;
        std::string page;
    };
    std::vector<Candidate> found;
    for (std::size_t i = 0; i < std::min(links.size(), kMostLinks); ++i) {
        const PageLink& link = links[i];
        const auto target = parseWeb(link.href);
        if (!target || target->page() == page->page() || siteOf(target->host) != site ||
            isFileNoPage(target->path))
            continue;
        // What the link says of itself weighs more than its address; a title that repeats
        // the text is read once.
        std::string words;
        std::vector<std::string_view> read;
        for (const std::string* field :
             {&link.text, &link.title, &link.ariaLabel, &link.imageAlt}) {
            const std::string_view text = head(*field);
            if (text.empty() || std::find(read.begin(), read.end(), text) != read.end()) continue;
            read.push_back(text);
            words.append(text).append(" ");
        }
        const auto said = tierOf(foldLinkText(words));
        std::optional<ContactTier> addressed;
        if (said != ContactTier::Contact)
            addressed = tierOf(foldLinkText(unescaped(std::string(head(target->path))) + " " +
                                            unescaped(std::string(head(target->query)))));
        int rank;
        if (said && (!addressed || *said <= *addressed))
            rank = 2 * static_cast<int>(*said);
        else if (addressed)
            rank = 2 * static_cast<int>(*addressed) + 1;
        else
            continue;
        // The fragment goes: the page is loaded once, whichever part of it the link names.
        std::string href(link.href);
        if (const auto hash = href.find('#'); hash != std::string::npos) href.resize(hash);
        found.push_back({rank, i, std::move(href), target->page()});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& x, const Candidate& y) { return x.rank < y.rank; });
    std::vector<std::string> ranked;
    std::vector<std::string> seen;
    for (auto& c : found) {
        if (ranked.size() >= most) break;
        if (std::find(seen.begin(), seen.end(), c.page) != seen.end()) continue;
        seen.push_back(c.page);
        ranked.push_back(std::move(c.href));
    }
    return ranked;
}

}  // namespace nuvra
