/*
 * Turns the findings of the checks into text: first the detail of each fault on stderr, then the
 * summary of lines, times, faults, message boxes and memory on stdout. Most figures arrive ready
 * in the findings and the memory peak, and are only added up, ranked or rounded here. The exit
 * status depends on the list of failures alone, so a result lost to a fault is printed but does
 * not by itself fail the soak.
 */
#include "tests/soak/report.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace nuvra::soak {

std::string seconds(double ms) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f s", ms / 1000);
    return out;
}

// Rounds before it splits, so 119600 ms gives "2 min 00 s" and the seconds never show 60.
std::string minutes(double ms) {
    char out[32];
    int s = int(ms / 1000 + 0.5);
    std::snprintf(out, sizeof out, "%d min %02d s", s / 60, s % 60);
    return out;
}

// Takes the nearest rank in a sorted copy, without interpolating: of 20 values, q = 0.95 gives
// 18.05 + 0.5, cut to index 18, the 19th smallest. With an even count the median is the upper of
// the middle two. No values give 0.
double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

int report(const Plan& plan, const Seen& seen, const Findings& findings, const MemoryPeak& peak) {
    const int count = int(plan.lines.size());
    const auto& times = seen.record.times;
    const auto& results = findings.results;
    const auto& messages = findings.messages;
    const auto& failures = findings.failures;
    const auto& beyond = findings.beyond;
    const auto& beyondOrdinary = findings.beyondOrdinary;
    const auto& guardCount = findings.guardCount;
    const int timed = findings.timed;
    const double longest = findings.longest;
    const int longestLine = findings.longestLine;
    const int lostLines = findings.lostLines;
    auto lineFrom = [&](int line) { return times.at(line - 1).start; };
    // A line ends where the next one starts, so the entry after it must exist too; `at` throws if
    // it does not.
    auto lineTo = [&](int line) { return times.at(line).start; };

    for (const auto& f : plan.faults) {
        std::fprintf(stderr, "soak: %s at line %d (%d processes%s):\n", faultName(f.kind), f.line,
                     f.processes, f.inLaunch ? ", one in its launch" : "");
        for (int line : f.touched) {
            std::string outcome;
            // `results` and `messages` are indexed by the line number itself, unlike `times` and
            // `plan.lines`, where line n is at n - 1.
            for (const auto& r : results[line]) outcome += " [" + r + "]";
            for (const auto& m : messages[line]) outcome += " {" + m + "}";
            std::replace(outcome.begin(), outcome.end(), '\n', ' ');
            std::fprintf(stderr, "  line %d, %.1f s:%s\n", line,
                         msBetween(lineFrom(line), lineTo(line)) / 1000, outcome.c_str());
        }
    }

    double beyondSum = 0;
    for (double v : beyond) beyondSum += v;
    const double total = msBetween(seen.start, seen.end);
    // The map is sorted, so the kinds print in the enum's order, and a kind that no line has is
    // left out.
    std::map<Kind, int> kinds;
    for (const auto& l : plan.lines) ++kinds[l.kind];
    std::printf("Soak: %d lines over %d host names, seed %llu, \"List errors\" checked\n", count,
                plan.hosts, (unsigned long long)plan.seed);
    std::string kindText;
    for (const auto& [k, n] : kinds)
        kindText += (kindText.empty() ? "" : ", ") + std::to_string(n) + " " + kindName(k);
    std::printf("  lines: %s\n", kindText.c_str());
    std::printf("  total time: %s (%.0f s)\n", minutes(total).c_str(), total / 1000);
    // With nothing measured the divisor becomes 1 and the mean 0; a longestLine of 0 prints "-"
    // instead of indexing before the first line.
    std::printf(
        "  time per line beyond the fixed pauses: mean %s, median %s, 95th percentile %s, "
        "longest line %s (line %d, %s)\n",
        seconds(beyondSum / std::max<std::size_t>(1, beyond.size())).c_str(),
        seconds(quantile(beyond, 0.5)).c_str(), seconds(quantile(beyond, 0.95)).c_str(),
        seconds(longest).c_str(), longestLine,
        longestLine ? kindName(plan.lines[longestLine - 1].kind) : "-");
    std::printf("    ordinary lines no fault touched: median %s, 95th percentile %s\n",
                seconds(quantile(beyondOrdinary, 0.5)).c_str(),
                seconds(quantile(beyondOrdinary, 0.95)).c_str());
    std::printf("  faults (kind: injected, lines touched, lines that lost their result):\n");
    for (FaultKind k : kFaultKinds) {
        int n = 0, touchedLines = 0, cost = 0, processes = 0;
        for (const auto& f : plan.faults) {
            // A planned fault that was never injected does not count here, though the list by line
            // further down still shows it.
            if (f.kind != k || !f.injected) continue;
            ++n;
            touchedLines += int(f.touched.size());
            cost += f.cost;
            processes += f.processes;
        }
        std::printf("    %s: %d, %d, %d%s\n", faultName(k), n, touchedLines, cost,
                    k == FaultKind::Refusal
                        ? ""
                        : (" (" + std::to_string(processes) + " processes killed)").c_str());
    }
    int duringRead = 0, reads = 0;
    for (const auto& f : plan.faults) {
        if (f.kind != FaultKind::WebWhileReading || !f.injected || f.line > timed) continue;
        ++reads;
        const auto done = times[f.line - 1].bodyDone;
        // An unset bodyDone means that no return of the read was recorded, and the kill counts as
        // in time. Otherwise a kill at 5.0 s counts when the read came back at 5.2 s, but not when
        // it came back at 4.9 s.
        if (done == Steady::time_point{} || f.from < done) ++duringRead;
    }
    std::printf("    kills meant for the body's read that landed before it returned: %d of %d\n",
                duringRead, reads);
    std::printf("    by line:");
    for (const auto& f : plan.faults)
        std::printf(" %d%s(%d)", f.line,
                    f.kind == FaultKind::WebWhileLoading   ? "L"
                    : f.kind == FaultKind::WebWhileReading ? "R"
                    : f.kind == FaultKind::NetworkProcess  ? "N"
                                                           : "S",
                    f.cost);
    std::printf("  [L, R: web process while loading, reading; N: network; S: server]\n");
    int guards = 0;
    for (const auto& [m, n] : guardCount) guards += n;
    std::printf("  message boxes answered: %zu (%d guard messages, 1 completion message)\n",
                seen.answered.size(), guards);
    for (const auto& [m, n] : guardCount) {
        std::string oneLine = m;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        std::printf("    %dx %s\n", n, oneLine.c_str());
    }
    std::printf(
        "  peak memory of the process tree (PSS, the page server left out): %.0f MB "
        "over %d processes (",
        double(peak.pssKb) / 1024, peak.processes);
    bool firstKind = true;
    // The kinds add up to the total printed before them, apart from rounding, because
    // Watchdog::note adds each process to both.
    for (const auto& [kind, kb] : peak.pssByKind) {
        std::printf("%s%s %.0f MB", firstKind ? "" : ", ", kind.c_str(), double(kb) / 1024);
        firstKind = false;
    }
    // RSS counts a shared page once in every process that maps it, so this sum can be far above
    // the PSS total.
    std::printf("); RSS summed %.0f MB\n", double(peak.rssKb) / 1024);
    std::printf("  lines that lost their result to a fault: %d of %d\n", lostLines, count);
    if (failures.empty()) {
        std::printf("  checks: all passed\n");
        return 0;
    }
    std::printf("  checks FAILED:\n");
    for (const auto& f : failures) std::printf("    %s\n", f.c_str());
    return 1;
}

}  // namespace nuvra::soak
