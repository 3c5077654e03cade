#include "browser/page_links.h"

#include <algorithm>
#include <string>

namespace nuvra {

// The page's links as the DOM holds them, in one string: the fields of a link apart by
// U+0001, the links by U+0002, neither left inside a field. Bounded, so that a page of
// endless links costs no more than a large body: the menus that matter come early.
const char kLinksScript[] = R"js(
(() => {
    const most = 200;
    const clean = (s) => String(s || '').replace(/[\u0001\u0002\s]+/g, ' ').trim().slice(0, most);
    // The first words of a link's text, without building the whole of a link that wraps a
    // large part of the page.
    const textOf = (a) => {
        let text = '';
        const walk = document.createTreeWalker(a, NodeFilter.SHOW_TEXT);
        for (let n = walk.nextNode(); n && text.length < most; n = walk.nextNode())
            text += n.data.slice(0, most) + ' ';
        return text;
    };
    const altsOf = (a) => {
        const alts = [];
        for (const img of a.getElementsByTagName('img')) {
            if (img.alt) alts.push(img.alt.slice(0, most));
            if (alts.length >= 4) break;
        }
        return alts.join(' ');
    };
    const out = [];
    for (const a of document.querySelectorAll('a[href]')) {
        if (!(a instanceof HTMLAnchorElement)) continue;
        out.push([String(a.href).slice(0, 2048), clean(textOf(a)), clean(a.title),
                  clean(a.getAttribute('aria-label')), clean(altsOf(a))].join('\u0001')
                     .replace(/\u0002/g, ' '));
        if (out.length >= 2000) break;
    }
    return out.join('\u0002');
})()
)js";

std::vector<PageLink> parseLinks(std::string_view gathered) {
    std::vector<PageLink> found;
    std::string_view rest(gathered);
    while (!rest.empty()) {
        std::string_view record = rest.substr(0, rest.find('\x02'));
        rest.remove_prefix(std::min(record.size() + 1, rest.size()));
        PageLink& link = found.emplace_back();
        for (std::string* field :
             {&link.href, &link.text, &link.title, &link.ariaLabel, &link.imageAlt}) {
            const std::string_view text = record.substr(0, record.find('\x01'));
            field->assign(text);
            record.remove_prefix(std::min(text.size() + 1, record.size()));
        }
    }
    return found;
}

}  // namespace nuvra
