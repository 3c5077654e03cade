/*
 * Judges a finished soak run by comparing the plan's lines and faults with what was recorded.
 * check() first sorts results and messages by line, then works out from the timestamps which lines
 * each injected fault touched. The later steps rest on that: what a line may leave, what a fault
 * cost and how long a line may take. Touched lines and costs are added to the plan's faults, so a
 * plan should go through it once, after the faults have their final times. Failures are gathered
 * as text and don't stop the check.
 */
#include "tests/soak/checks.h"

#include <algorithm>
#include <cstdio>

#include "tests/soak/report.h"

namespace nuvra::soak {

void Findings::fail(std::string text) {
    // Texts beyond the fortieth are dropped, so the size of the list says whether the run failed
    // but not how often.
    if (failures.size() < 40) failures.push_back(std::move(text));
}

bool isGuardMessage(const std::string& m) {
    // rfind with position 0 matches only at the start of the text, so the exception message may go
    // on with any details. The other message must match whole.
    return m.rfind("Exception class name = ", 0) == 0 || m == kUnreadableBodyMessage;
}


Findings check(Plan& plan, const Seen& seen) {
    const int count = int(plan.lines.size());
    const auto& record = seen.record;
    Findings out;

    // What each line left.
    auto& results = out.results;
    auto& messages = out.messages;
    // Two slots more than there are lines: 0 for what came before the first line and count + 1 for
    // what came after the last. Line numbers outside this range are clamped to those slots, where
    // a stray entry is reported instead of lost.
    results.assign(count + 2, {});
    messages.assign(count + 2, {});
    for (std::size_t i = 0; i < record.results.size(); ++i)
        results.at(std::clamp(record.resultLines.at(i), 0, count + 1)).push_back(record.results[i]);
    for (std::size_t i = 0; i < record.messages.size(); ++i)
        messages.at(std::clamp(record.messageLines.at(i), 0, count + 1)).push_back(record.messages[i]);

    auto fail = [&](std::string text) { out.fail(std::move(text)); };

    const auto& times = record.times;
    if (int(times.size()) != count + 1)
        fail("the run timed " + std::to_string(times.size() - 1) + " lines of " +
             std::to_string(count));
    auto lineFrom = [&](int line) { return times.at(line - 1).start; };
    auto lineTo = [&](int line) { return times.at(line).start; };
    const int timed = out.timed = std::min(count, int(times.size()) - 1);

    // Which lines each fault touched.
    std::vector<bool> touched(count + 2, false), refused(count + 2, false);
    std::vector<int> kills(count + 2, 0);
    for (auto& f : plan.faults) {
        // A fault that didn't happen touches no line, so the lines it was meant for are held to
        // the strict rule below.
        if (!f.injected) {
            fail(std::string("not injected: ") + faultName(f.kind) + " at line " +
                 std::to_string(f.line));
            continue;
        }
        for (int line = 1; line <= timed; ++line)
            if (lineFrom(line) <= f.to && f.from < lineTo(line)) f.touched.push_back(line);
        for (int line : f.touched) {
            touched[line] = true;
            if (f.kind == FaultKind::Refusal)
                refused[line] = true;
            else
                ++kills[line];
        }
    }

    // The run ends with its completion message, and only message boxes are shown.
    const auto& last = messages[count + 1];
    // The completion message is recorded after the last line, so it must be the one entry in the
    // slot count + 1.
    if (last.size() != 1 || last[0] != kDone)
        fail("the run did not end with one completion message");
    if (!results[count + 1].empty() || !results[0].empty() || !messages[0].empty())
        fail("results or messages outside the lines");
    for (const auto& w : seen.strangers) fail("a window appeared: " + w);
    // Each message the program recorded needs a box that was answered; a difference means that one
    // of the two went unseen.
    if (seen.answered.size() != record.messages.size())
        fail("messages shown " + std::to_string(record.messages.size()) + ", boxes answered " +
             std::to_string(seen.answered.size()));

    // Nothing lost: every line gave what it should.
    auto& guardCount = out.guardCount;
    int& lostLines = out.lostLines;
    for (int line = 1; line <= count; ++line) {
        const Line& l = plan.lines[line - 1];
        const auto& got = results[line];
        const auto& said = messages[line];
        for (const auto& m : said) {
            if (!isGuardMessage(m)) fail("line " + std::to_string(line) + ": message " + m);
            ++guardCount[m];
        }
        // Puts results in square brackets and messages in braces, so a failure text shows which of
        // the two a line left.
        auto show = [&] {
            std::string out;
            for (const auto& r : got) out += " [" + r + "]";
            for (const auto& m : said) out += " {" + m + "}";
            return out.empty() ? std::string(" nothing") : out;
        };
        const std::string where =
            "line " + std::to_string(line) + " (" + kindName(l.kind) + ", " + l.text + ")";
        if (!touched[line]) {
            if (got.size() != 1 || got[0] != l.expected || !said.empty())
                fail(where + ": wanted [" + l.expected + "], got" + show());
            continue;
        }
        // One process killed under a line costs nothing: the line is read again.
        if (!refused[line] && kills[line] == 1) {
            if (got.size() != 1 || got[0] != l.expected || !said.empty()) {
                fail(where + ", touched by one kill: wanted [" + l.expected + "], got" + show());
                ++lostLines;
            }
            continue;
        }
        // Refused or hit by several kills, a line may leave its expected result, a miss under its
        // own or its landing address, or no result but a message. Messages were already checked to
        // be guard messages above.
        const bool own = got.size() == 1 && said.empty() &&
                         (got[0] == l.expected || got[0] == "No email found here (" + l.url + ")" ||
                          got[0] == "No email found here (" + l.landing + ")");
        const bool guarded = got.empty() && !said.empty();
        if (!own && !guarded) fail(where + ", touched by a fault: got" + show());
        // A miss is allowed here but still counts as lost, since the expected result is gone.
        if (!(got.size() == 1 && got[0] == l.expected)) ++lostLines;
    }
    for (auto& f : plan.faults) {
        // Counted for each fault: a line that two faults touched adds to the cost of both, but
        // once to lostLines.
        for (int line : f.touched)
            if (results[line] != std::vector<std::string>{plan.lines[line - 1].expected}) ++f.cost;
        // After a fault, the next ordinary page is harvested.
        if (f.touched.empty()) continue;
        for (int line = f.touched.back() + 1; line <= count; ++line) {
            // Other kinds are passed over, and the break ends the search at the first ordinary
            // page. With no such page left, nothing is checked.
            if (plan.lines[line - 1].kind != Kind::Ordinary) continue;
            if (results[line] != std::vector<std::string>{plan.lines[line - 1].expected})
                fail(std::string("the ordinary page after the ") + faultName(f.kind) + " at line " +
                     std::to_string(f.line) + " (line " + std::to_string(line) +
                     ") was not harvested");
            break;
        }
    }

    // No line over its bound; the time of each beyond its pauses.
    auto& beyond = out.beyond;
    auto& beyondOrdinary = out.beyondOrdinary;
    double& longest = out.longest;
    int& longestLine = out.longestLine;
    for (int line = 1; line <= timed; ++line) {
        const double ms = msBetween(lineFrom(line), lineTo(line));
        if (ms > longest) {
            longest = ms;
            longestLine = line;
        }
        // A line read again may take a bound for each try.
        const auto bound = kills[line] > 0 ? 2 * kLineBound : kLineBound;
        if (ms > std::chrono::duration<double, std::milli>(bound).count())
            fail("line " + std::to_string(line) + " took " + seconds(ms));
        double pauses = 0;
        const auto& sleeps = times[line - 1].sleeps;
        // The first sleep of a line counts as the pause before navigating and the second as the
        // one before reading. The planned lengths are subtracted, so oversleeping stays in the
        // remainder.
        if (sleeps.size() >= 1) pauses += double(kNavigatePause.count());
        if (sleeps.size() >= 2) pauses += double(kReadPause.count());
        beyond.push_back(ms - pauses);
        if (plan.lines[line - 1].kind == Kind::Ordinary && !touched[line])
            beyondOrdinary.push_back(ms - pauses);
    }
    return out;
}

}  // namespace nuvra::soak
