/*
 * Draws a whole run from one seed: the kind of each line, and the lines the faults fall on.
 * makePlan comes first. The paths it sets are all that addRoutes needs, so the routes can be
 * registered before the server has a port. addressLines then fills in the addresses and the result
 * each line should give, and must have run before the run takes its texts from the plan. Names,
 * paths and users come from tables indexed by the enum value, so a new kind needs an entry at the
 * same place in each.
 */
#include "tests/soak/plan.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>

#include "tests/support/pages.h"

namespace nuvra::soak {

const char* kindName(Kind k) {
    // In the order of the kinds.
    static constexpr const char* names[] = {"ordinary",
                                            "reject",
                                            "body that never ends",
                                            "dialogs in a loop",
                                            "download",
                                            "redirect chain",
                                            "large page",
                                            "page that leaves for other programs"};
    return names[static_cast<int>(k)];
}

const char* faultName(FaultKind k) {
    static constexpr const char* names[] = {"web process killed while its page loads",
                                            "web process killed while the body is read",
                                            "network process killed",
                                            "server refusing connections for 10 s"};
    return names[static_cast<int>(k)];
}

// The same arguments give the same plan with the same standard library, because one generator
// feeds all the draws in a fixed order; adding or moving a draw changes what a seed stands for.
// `count` must be at least 6, or the ranges from 3 to count - 3 would be empty.
Plan makePlan(std::uint64_t seed, int count, int hosts, bool isShort) {
    Plan plan;
    plan.seed = seed;
    plan.hosts = hosts;
    std::mt19937_64 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    plan.lines.resize(count);
    std::vector<int> order(count - 1);
    for (int i = 0; i < count - 1; ++i) order[i] = i + 1;  // line 1 stays ordinary
    std::shuffle(order.begin(), order.end(), rng);
    // A rounded twentieth and fortieth: 999 lines give 1009 / 20 = 50 hostile lines and 1019 / 40
    // = 25 rejects. Both loops walk on through the shuffled order, so no line is given two kinds.
    const int hostile = isShort ? 1 : (count + 10) / 20;
    const int rejects = isShort ? 1 : (count + 20) / 40;
    std::size_t next = 0;
    for (int k = 0; k < hostile; ++k) {
        // The short run leaves out the page that holds the line for its whole bound.
        int kinds = std::size(kHostileKinds);
        // The full run takes the six kinds in turn: of 50 hostile lines, the first two kinds get
        // nine each and the other four get eight.
        plan.lines[order[next++]].kind =
            isShort ? kHostileKinds[uniform(1, kinds - 1)] : kHostileKinds[k % kinds];
    }
    for (int k = 0; k < rejects; ++k) plan.lines[order[next++]].kind = Kind::Reject;

    for (int i = 0; i < count; ++i) {
        Line& l = plan.lines[i];
        const int n = i + 1;
        l.host = uniform(1, hosts);
        // In the order of the kinds; a reject line has no page.
        static constexpr const char* paths[] = {"/p",         "",          "/endless/",
                                                "/dialogs/",  "/download/", "/chain/",
                                                "/large/",    "/leaves/"};
        if (l.kind == Kind::Reject)
            l.text = "Shop " + std::to_string(n) + " closed for the season";
        else
            l.path = paths[static_cast<int>(l.kind)] + std::to_string(n) +
                     (l.kind == Kind::RedirectChain ? "/3" : "");
    }

    // Each fault keeps the line before it and some lines after it to itself.
    std::vector<bool> taken;
    auto place = [&](FaultKind kind, int lo, int hi, int after) {
        for (int tries = 0; tries < 1000; ++tries) {
            int line = uniform(lo, hi);
            if (plan.lines[line - 1].kind != Kind::Ordinary) continue;
            const int from = std::max(1, line - 1), to = std::min(count, line + after);
            bool free = true;
            for (int k = from; k <= to; ++k) free = free && !taken[k];
            if (!free) continue;
            for (int k = from; k <= to; ++k) taken[k] = true;
            Fault f;
            f.kind = kind;
            f.line = line;
            if (kind == FaultKind::WebWhileLoading || kind == FaultKind::NetworkProcess)
                f.delayMs = uniform(20, 240);
            plan.faults.push_back(f);
            return true;
        }
        return false;
    };
    // The refusal lasts several lines: the lines after it must be free of other faults.
    auto placeAll = [&] {
        // `taken` is indexed by the line number itself, from 1. Every attempt starts without
        // windows or faults, while the kinds of the lines stay as drawn.
        taken.assign(count + 2, false);
        plan.faults.clear();
        // The longest window, 13 lines, goes first, while no other fault has cut up the room.
        if (!place(FaultKind::Refusal, 3, std::max(3, count - 12), 11)) return false;
        for (int k = 0; k < (isShort ? 1 : 2); ++k)
            if (!place(FaultKind::NetworkProcess, 3, count - 3, 2)) return false;
        const int webKills = isShort ? 2 : std::max(2, count / 50);
        const int block = count / webKills;
        const int first = uniform(0, 1);
        for (int k = 0; k < webKills; ++k) {
            FaultKind kind =
                (k + first) % 2 ? FaultKind::WebWhileReading : FaultKind::WebWhileLoading;
            int lo = isShort ? 3 : std::max(3, k * block + 1);
            int hi = isShort ? count - 3 : std::min(count - 3, (k + 1) * block);
            if (!place(kind, lo, hi, 2)) return false;
        }
        return true;
    };
    bool placed = false;
    // Early faults can land so that a later one finds no room, so the whole set is drawn again;
    // the generator has moved on and the next attempt gets other numbers.
    for (int tries = 0; tries < 1000 && !placed; ++tries) placed = placeAll();
    if (!placed) throw std::runtime_error("no room for the faults; use more lines");
    std::sort(plan.faults.begin(), plan.faults.end(),
              [](const Fault& a, const Fault& b) { return a.line < b.line; });
    return plan;
}

void addressLines(Plan& plan, std::uint16_t port) {
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        Line& l = plan.lines[i];
        const std::string n = std::to_string(i + 1);
        if (l.kind == Kind::Reject) {
            // A reject line keeps its text and gets no url or landing, as there is no page to
            // visit.
            l.expected = "URL no good (" + l.text + ")";
            continue;
        }
        const std::string base =
            "http://www.shop" + std::to_string(l.host) + ".test:" + std::to_string(port);
        l.url = base + l.path;
        l.text = l.url;
        l.landing = l.kind == Kind::RedirectChain ? base + "/landing/" + n : l.url;
        // The address each kind's page gives, in the order of the kinds; a download gives
        // none.
        static constexpr const char* users[] = {"shop",   "",      "endless", "dialog",
                                                "",       "landing", "large",   "leaves"};
        l.expected = l.kind == Kind::Download
                         ? "No email found here (" + l.url + ")"
                         : users[static_cast<int>(l.kind)] + n + "@example.test (" + l.landing + ")";
    }
}

// Routes go by path alone. The line's number in each path keeps lines apart even when they share a
// host name.
void addRoutes(const Plan& plan, test::FixtureServer& s) {
    using test::page;
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        const Line& l = plan.lines[i];
        const std::string num = std::to_string(i + 1);
        switch (l.kind) {
            case Kind::Ordinary:
                s.addPage(l.path, test::shopPage(int(i) + 1));
                break;
            case Kind::Reject:
                break;
            case Kind::EndlessBody:
                s.addRoute(l.path, test::endlessBody("Contact: endless" + num + "@example.test"));
                break;
            case Kind::Dialogs:
                s.addPage(l.path, test::dialogsPage("dialog" + num + "@example.test"));
                break;
            case Kind::Download:
                // The expected result of a download is that no email was found, so this address
                // would stand out if it turned up.
                s.addRoute(l.path, test::attachment("download" + num + "@bad.test"));
                break;
            case Kind::RedirectChain:
                for (int hop = 3; hop >= 1; --hop)
                    s.addRoute("/chain/" + num + "/" + std::to_string(hop),
                               test::redirectTo(hop > 1 ? "/chain/" + num + "/" +
                                                              std::to_string(hop - 1)
                                                        : "/landing/" + num));
                s.addPage("/landing/" + num, page("<p>landing" + num + "@example.test</p>"));
                break;
            case Kind::LargePage:
                // About 2 MB of markup before the address, made as it is asked for.
                s.addRoute(l.path, [num](const test::Request&, test::Reply& reply) {
                    reply.send(test::Reply::full(
                        200, "text/html", test::listPage(20000, "large" + num + "@example.test")));
                });
                break;
            case Kind::LeavesForOtherPrograms:
                // While it loads and again once the run has moved on to the next line.
                s.addPage(l.path, test::leavesForOtherProgramsPage("leaves" + num + "@example.test"));
                break;
        }
    }
}

}  // namespace nuvra::soak
