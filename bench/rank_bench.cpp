// The ranking of a page's links for "Contact pages", on an ordinary menu and on the largest
// list the browser hands over: 2000 links, each with its texts at their bound of 200
// characters, in scripts that fold differently, and none of them worth following.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/contact_links.h"

namespace {

using nuvra::PageLink;

std::vector<PageLink> ordinaryMenu() {
    std::vector<PageLink> links;
    for (int i = 0; i < 60; ++i)
        links.push_back({.href = "https://www.shop.test/dish/" + std::to_string(i),
                         .text = "Dish " + std::to_string(i) + " fresh pasta"});
    links.push_back({.href = "https://www.shop.test/ueber-uns", .text = "Über uns"});
    links.push_back({.href = "https://www.shop.test/kontakt", .text = "Kontakt"});
    return links;
}

std::vector<PageLink> largestList() {
    const std::string pieces[] = {"Größenänderung ", "ｆｕｌｌｗｉｄｔｈ ", "会社のニュース ",
                                  "Ελληνικά νέα ", "новости ", "a-b_c.d/e "};
    std::vector<PageLink> links;
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        while (text.size() < 200) text += pieces[(i + text.size()) % 6];
        links.push_back({.href = "https://www.shop.test/" + std::string(1900, 'x') +
                                 std::to_string(i) + "?q=" + text.substr(0, 40),
                         .text = text,
                         .title = text,
                         .ariaLabel = text,
                         .imageAlt = text});
    }
    return links;
}

void rankOrdinaryMenu(benchmark::State& state) {
    const auto links = ordinaryMenu();
    for (auto _ : state) {
        auto ranked = nuvra::rankContactLinks("https://www.shop.test/", links);
        benchmark::DoNotOptimize(ranked);
    }
}

void rankLargestList(benchmark::State& state) {
    const auto links = largestList();
    for (auto _ : state) {
        auto ranked = nuvra::rankContactLinks("https://www.shop.test/", links);
        benchmark::DoNotOptimize(ranked);
    }
}

BENCHMARK(rankOrdinaryMenu)->Name("rankContactLinks/menu-62")->Unit(benchmark::kMicrosecond);
BENCHMARK(rankLargestList)->Name("rankContactLinks/links-2000")->Unit(benchmark::kMillisecond);

}  // namespace
