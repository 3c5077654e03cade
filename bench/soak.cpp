// The soak: one full-size run of the real engine and the real browser over loopback pages,
// with faults injected from outside at lines that a seeded generator picks. It answers the
// run's message boxes, checks what the run left and prints a short report; it exits with 1
// when a check fails.
//
//   nuvra_soak                 999 lines over 100 host names (script/soak)
//   nuvra_soak --short         30 lines, one fault of each kind (the smoke test)
//   --seed N                   the generator's seed (printed; random when not given)
//
// Needs a display (Xvfb) and a session bus.

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/processes.h"
#include "bench/stage.h"
#include "engine/harvest.h"
#include "ui/widgets.h"

namespace nuvra::bench {
namespace {

using namespace std::chrono_literals;

// The run's last message must equal this text in full, so a change of wording in the engine has to
// be made here too or the soak's end check fails.
constexpr char kDone[] = "Process complete: all errors have been listed";
// Every line's bound: its page's, the stop's grace and the fixed pauses.
constexpr auto kLineBound = kPageBound + kStopGrace + kNavigatePause + kReadPause;
// How long the server refuses connections. faultName spells out the same 10 s by hand, so the two
// have to change together.
constexpr auto kRefusal = 10s;
// A run that shows no new line for this long has hung.
constexpr auto kStall = 2 * kLineBound + 30s;

// The report collects its counts in a map keyed by this type, so the order here is also the order
// in which the kinds are printed.
enum class Kind {
    Ordinary,
    Reject,
    EndlessBody,
    Dialogs,
    Download,
    RedirectChain,
    LargePage,
    LeavesForOtherPrograms
};

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Ordinary:
            return "ordinary";
        case Kind::Reject:
            return "reject";
        case Kind::EndlessBody:
            return "body that never ends";
        case Kind::Dialogs:
            return "dialogs in a loop";
        case Kind::Download:
            return "download";
        case Kind::RedirectChain:
            return "redirect chain";
        case Kind::LargePage:
            return "large page";
        case Kind::LeavesForOtherPrograms:
            return "page that leaves for other programs";
    }
    return "?";
}

// EndlessBody has to stay first. The short run draws its one hostile kind from index 1 upwards to
// keep that page out, while the full run walks the whole array in turn.
constexpr Kind kHostileKinds[] = {Kind::EndlessBody, Kind::Dialogs,
                                  Kind::Download,    Kind::RedirectChain,
                                  Kind::LargePage,   Kind::LeavesForOtherPrograms};

// One line of the list, filled in two steps: makePlan sets kind, host and path, and the text of a
// reject line; addressLines adds everything that depends on the port. On a reject line url and
// landing stay empty.
struct Line {
    Kind kind = Kind::Ordinary;
    int host = 0;
    std::string path;      // on the server; empty for a reject line
    std::string text;      // as in the list
    std::string url;       // where the run goes
    std::string landing;   // where the page ends up
    std::string expected;  // the result line when no fault touches it
};

enum class FaultKind { WebWhileLoading, WebWhileReading, NetworkProcess, Refusal };
constexpr FaultKind kFaultKinds[] = {FaultKind::WebWhileLoading, FaultKind::WebWhileReading,
                                     FaultKind::NetworkProcess, FaultKind::Refusal};

const char* faultName(FaultKind k) {
    switch (k) {
        case FaultKind::WebWhileLoading:
            return "web process killed while its page loads";
        case FaultKind::WebWhileReading:
            return "web process killed while the body is read";
        case FaultKind::NetworkProcess:
            return "network process killed";
        case FaultKind::Refusal:
            return "server refusing connections for 10 s";
    }
    return "?";
}

// The plan and the outcome of one fault. The hooks in soak and the actions queued on the injector
// refer to these objects by address, so plan.faults must not grow, shrink or be sorted again once
// soak has begun.
struct Fault {
    FaultKind kind = FaultKind::Refusal;
    int line = 0;                          // planned (1-based)
    int delayMs = 0;                       // after the navigation, for kills while loading
    std::map<pid_t, double> webCpuBefore;  // at the navigation, for kills of a web process
    // Cleared when the fault is handed to the injector, not when it strikes. If the same line
    // navigates again after a kill, the hooks see the flag and do not kill a second time.
    bool armed = true;                     // not yet sent on its way
    // For a kill, at least one process took the signal. For a refusal, a trial connection failed
    // at its start and another succeeded after its end. A fault that stays false here is reported
    // as a failed check.
    bool injected = false;
    int processes = 0;  // how many the kill reached
    // A kill sets both to the same instant; a refusal sets them to the two ends of its span. The
    // touched lines are worked out from these.
    Steady::time_point from, to;
    std::vector<int> touched;  // lines running while it lasted
    int cost = 0;              // touched lines that lost their result
};

struct Plan {
    std::uint64_t seed = 0;
    int hosts = 0;
    std::vector<Line> lines;  // index 0 is line 1
    std::vector<Fault> faults;
};

std::string pageOf(std::string_view body) {
    return "<!DOCTYPE html><html><head><title>t</title></head><body>" + std::string(body) +
           "</body></html>";
}

// The kinds of each line and the lines of each fault. Faults fall on ordinary lines, with
// room around them so that each fault's cost and the page after it are its own.
Plan makePlan(std::uint64_t seed, int count, int hosts, bool isShort) {
    Plan plan;
    plan.seed = seed;
    plan.hosts = hosts;
    // One generator feeds the shuffle, the hosts, the fault lines and the delays in turn. That
    // makes a seed repeat its plan, and it also means that one more draw anywhere changes
    // everything drawn after it.
    std::mt19937_64 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    plan.lines.resize(count);
    // Holds the zero-based indices 1 to count - 1 in random order. Handing out kinds from the
    // front of it means no line gets two, and index 0, the first line, cannot be picked.
    std::vector<int> order(count - 1);
    for (int i = 0; i < count - 1; ++i) order[i] = i + 1;  // line 1 stays ordinary
    std::shuffle(order.begin(), order.end(), rng);
    // With 999 lines this gives 1009 / 20 = 50 hostile lines and 1019 / 40 = 25 rejects, which
    // leaves 924 ordinary ones. The short run has 28 ordinary lines out of 30.
    const int hostile = isShort ? 1 : (count + 10) / 20;
    const int rejects = isShort ? 1 : (count + 20) / 40;
    std::size_t next = 0;
    for (int k = 0; k < hostile; ++k) {
        // The short run leaves out the page that holds the line for its whole bound.
        int kinds = std::size(kHostileKinds);
        // In the full run the kinds come round in turn: 50 lines over six kinds give nine each to
        // the first two and eight each to the others. Only their places are random.
        plan.lines[order[next++]].kind =
            isShort ? kHostileKinds[uniform(1, kinds - 1)] : kHostileKinds[k % kinds];
    }
    for (int k = 0; k < rejects; ++k) plan.lines[order[next++]].kind = Kind::Reject;

    for (int i = 0; i < count; ++i) {
        Line& l = plan.lines[i];
        const int n = i + 1;
        l.host = uniform(1, hosts);
        switch (l.kind) {
            case Kind::Ordinary:
                l.path = "/p" + std::to_string(n);
                break;
            case Kind::Reject:
                l.text = "Shop " + std::to_string(n) + " closed for the season";
                break;
            case Kind::EndlessBody:
                l.path = "/endless/" + std::to_string(n);
                break;
            case Kind::Dialogs:
                l.path = "/dialogs/" + std::to_string(n);
                break;
            case Kind::Download:
                l.path = "/download/" + std::to_string(n);
                break;
            case Kind::RedirectChain:
                l.path = "/chain/" + std::to_string(n) + "/3";
                break;
            case Kind::LargePage:
                l.path = "/large/" + std::to_string(n);
                break;
            case Kind::LeavesForOtherPrograms:
                l.path = "/leaves/" + std::to_string(n);
                break;
        }
    }

    // Each fault keeps the line before it and some lines after it to itself.
    std::vector<bool> taken;
    auto place = [&](FaultKind kind, int lo, int hi, int after) {
        for (int tries = 0; tries < 1000; ++tries) {
            int line = uniform(lo, hi);
            // Only the line that takes the fault has to be ordinary. The lines claimed around it
            // may be hostile or rejects, and a long fault can touch those as well.
            if (plan.lines[line - 1].kind != Kind::Ordinary) continue;
            const int from = std::max(1, line - 1), to = std::min(count, line + after);
            bool free = true;
            for (int k = from; k <= to; ++k) free = free && !taken[k];
            if (!free) continue;
            for (int k = from; k <= to; ++k) taken[k] = true;
            Fault f;
            f.kind = kind;
            f.line = line;
            // These two kinds strike a random time after the navigation. The other two need no
            // delay: a refusal starts with its line, and a kill during the read waits for the
            // readingBody hook.
            if (kind == FaultKind::WebWhileLoading || kind == FaultKind::NetworkProcess)
                f.delayMs = uniform(20, 240);
            plan.faults.push_back(f);
            return true;
        }
        return false;
    };
    // The refusal lasts several lines: the lines after it must be free of other faults.
    auto placeAll = [&] {
        // Each attempt starts from nothing, because faults placed earlier may have used up the
        // room a later one needs. The array is indexed by line number from 1, hence its extra
        // size.
        taken.assign(count + 2, false);
        plan.faults.clear();
        // The refusal goes first because it claims the widest stretch, 13 lines. The upper limit
        // keeps that stretch inside the list: for 999 lines the last start is 987, which claims up
        // to 998.
        if (!place(FaultKind::Refusal, 3, std::max(3, count - 12), 11)) return false;
        for (int k = 0; k < (isShort ? 1 : 2); ++k)
            if (!place(FaultKind::NetworkProcess, 3, count - 3, 2)) return false;
        const int webKills = isShort ? 2 : std::max(2, count / 50);
        const int block = count / webKills;
        // Decides which of the two web kills comes first; after that they alternate. The short run
        // therefore gets one of each, and 19 kills split into ten and nine.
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
    // A failed attempt leaves a partial plan behind, which the next attempt clears. If all of them
    // fail the soak stops here, rather than run with fewer faults than it reports on.
    bool placed = false;
    for (int tries = 0; tries < 1000 && !placed; ++tries) placed = placeAll();
    if (!placed) throw std::runtime_error("no room for the faults; use more lines");
    std::sort(plan.faults.begin(), plan.faults.end(),
              [](const Fault& a, const Fault& b) { return a.line < b.line; });
    return plan;
}

// Fills in the addresses once the server's port is known.
void addressLines(Plan& plan, std::uint16_t port) {
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        Line& l = plan.lines[i];
        const std::string n = std::to_string(i + 1);
        if (l.kind == Kind::Reject) {
            // A reject line is expected back with its own text in the result, and it gets no url
            // because no page is served for it.
            l.expected = "URL no good (" + l.text + ")";
            continue;
        }
        const std::string base =
            "http://www.shop" + std::to_string(l.host) + ".test:" + std::to_string(port);
        l.url = base + l.path;
        l.text = l.url;
        l.landing = l.kind == Kind::RedirectChain ? base + "/landing/" + n : l.url;
        switch (l.kind) {
            case Kind::Ordinary:
                l.expected = "shop" + n + "@example.com (" + l.url + ")";
                break;
            case Kind::EndlessBody:
                l.expected = "endless" + n + "@example.com (" + l.url + ")";
                break;
            case Kind::Dialogs:
                l.expected = "dialog" + n + "@example.com (" + l.url + ")";
                break;
            case Kind::Download:
                // The served page does contain an address, so this expectation fails if the body
                // of the attachment is ever harvested as a page.
                l.expected = "No email found here (" + l.url + ")";
                break;
            case Kind::RedirectChain:
                l.expected = "landing" + n + "@example.com (" + l.landing + ")";
                break;
            case Kind::LargePage:
                l.expected = "large" + n + "@example.com (" + l.url + ")";
                break;
            case Kind::LeavesForOtherPrograms:
                l.expected = "leaves" + n + "@example.com (" + l.url + ")";
                break;
            case Kind::Reject:
                break;
        }
    }
}

// The pages of the kinds the browser tests know, one set for each line.
void addRoutes(const Plan& plan, test::FixtureServer& s) {
    using test::Reply;
    using test::Request;
    // This runs before the addresses are filled in, so it may use only the kind and the path of a
    // line. The line number goes into each page's address, which ties a result to the one page it
    // can come from.
    for (std::size_t i = 0; i < plan.lines.size(); ++i) {
        const Line& l = plan.lines[i];
        const int n = int(i) + 1;
        const std::string num = std::to_string(n);
        switch (l.kind) {
            case Kind::Ordinary:
                s.addPage(l.path, shopPage(n));
                break;
            case Kind::Reject:
                break;
            case Kind::EndlessBody:
                // The route captures a copy of num, since the local is gone after this round of
                // the loop. The address is sent ahead of the unfinished part, so the line can
                // still give its normal result from what has arrived.
                s.addRoute(l.path, [num](const Request&, Reply& reply) {
                    reply.send(Reply::head(200, "text/html"));
                    // Enough to be shown: WebKit waits for some bytes before it commits a page.
                    reply.send("<html><body><p>Contact: endless" + num + "@example.com</p><!--" +
                               std::string(4096, '.') + "-->");
                    reply.hold(120s);
                });
                break;
            case Kind::Dialogs:
                // An OK to confirm or prompt would write an address at bad.test into the page, so
                // the expected result also shows that no dialog was accepted. Those addresses are
                // joined by the script, which keeps them out of the page's source. The wanted
                // address follows the script and is parsed only after all 30 rounds.
                s.addPage(l.path,
                          pageOf("<script>"
                                 "for (let i = 0; i < 30; i++) {"
                                 "  alert('a' + i);"
                                 "  if (confirm('c' + i))"
                                 "    document.write('<p>' + ['confirmed', 'bad.test'].join('@'));"
                                 "  const p = prompt('p' + i, ['prompted', 'bad.test'].join('@'));"
                                 "  if (p !== null) document.write('<p>' + p + '</p>');"
                                 "}</script><p>dialog" +
                                 num + "@example.com</p>"));
                break;
            case Kind::Download:
                s.addRoute(l.path, [num](const Request&, Reply& reply) {
                    reply.send(
                        Reply::full(200, "text/html", pageOf("<p>download" + num + "@bad.test</p>"),
                                    "Content-Disposition: attachment; filename=\"x.html\"\r\n"));
                });
                break;
            case Kind::RedirectChain:
                // Registers three redirects, 3 to 2, 2 to 1 and 1 to the landing page. The first
                // hop must match the /3 that makePlan puts at the end of the line's path.
                for (int hop = 3; hop >= 1; --hop) {
                    std::string to = hop > 1 ? "/chain/" + num + "/" + std::to_string(hop - 1)
                                             : "/landing/" + num;
                    s.addRoute("/chain/" + num + "/" + std::to_string(hop), [to](const Request&,
                                                                                 Reply& reply) {
                        reply.send(Reply::full(302, "text/html", "", "Location: " + to + "\r\n"));
                    });
                }
                s.addPage("/landing/" + num, pageOf("<p>landing" + num + "@example.com</p>"));
                break;
            case Kind::LargePage:
                // The address comes last in the markup, so finding it needs the whole page. The
                // body is built anew for each request instead of being kept for every large line.
                s.addRoute(l.path, [num](const Request&, Reply& reply) {
                    // About 2 MB of markup before the address.
                    std::string body = "<ul>";
                    for (int k = 0; k < 20000; ++k)
                        body += "<li class=\"row\">Item " + std::to_string(k) +
                                ": fresh pasta, wine and a table on the terrace</li>";
                    body += "</ul><p>Contact: large" + num + "@example.com</p>";
                    reply.send(Reply::full(200, "text/html", pageOf(body)));
                });
                break;
            case Kind::LeavesForOtherPrograms:
                // While it loads and again once the run has moved on to the next line.
                s.addPage(l.path, pageOf("<p>leaves" + num +
                                         "@example.com</p><a id=m href=\"mailto:a@b.example\">m</a>"
                                         "<script>location.href = 'apt:cowsay';"
                                         "document.getElementById('m').click();"
                                         "location.href = 'mailto:z@y.example';"
                                         "addEventListener('load', () => setTimeout(() => {"
                                         "location.href = 'mailto:late@y.example'; }, 1200));"
                                         "</script>"));
                break;
        }
    }
}

// Whether a connection to the port on 127.0.0.1 is taken.
bool connects(std::uint16_t port) {
    // On loopback the kernel completes the handshake for a listening socket by itself. Success
    // therefore shows that something listens on the port, not that the server has handled the
    // connection.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return taken;
}

// The figures of a single sample, kept together. The number of processes and the RSS belong to the
// moment when PSS was highest and are not maxima of their own.
struct MemoryPeak {
    long pssKb = 0, rssKb = 0;
    int processes = 0;
    std::map<std::string, long> pssByKind;
};

// The outside: a thread that kills processes and tells the server to refuse at the times
// the run's hooks ask for, samples the memory of the process tree every few seconds, and ends the
// soak when the run stops moving.
class Injector {
  public:
    // lastMove_ has to be set before the thread starts. Left at the clock's epoch, it could look
    // like a stall on the thread's first pass and end the program. The server's pid goes into
    // skip_, so the page server is neither killed nor measured.
    Injector(ServerProcess& server) : server_(server), skip_{server.pid()} {
        lastMove_ = Steady::now();
        thread_ = std::thread([this] { loop(); });
    }
    // The flag is set under the mutex so that the thread cannot miss the wake-up between testing
    // it and going to sleep. An action already running is waited for; actions still in the queue
    // are dropped.
    ~Injector() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // May be called from any thread, and from inside an action too, since loop releases the mutex
    // while one runs. Actions for the same moment run in the order they were added. The
    // notification matters because the thread may be asleep until a later time.
    void at(Steady::time_point when, std::function<void()> action) {
        {
            std::lock_guard lock(mutex_);
            queue_.emplace(when, std::move(action));
        }
        wake_.notify_all();
    }
    // Pushes the stall limit back. No wake-up is needed: the thread looks again at the latest when
    // the next memory sample is due.
    void moved(int line) {
        std::lock_guard lock(mutex_);
        lastMove_ = Steady::now();
        line_ = line;
    }
    // The helpers of that kind ("web", "network"); waits a little for one to exist.
    std::vector<pid_t> find(const std::string& kind) {
        std::vector<pid_t> found;
        // Helpers come and go, so this scans up to 50 times, 10 ms apart, about half a second and
        // the time of the scans. An empty result is possible; the kill then reaches nothing and
        // the fault counts as not injected.
        for (int tries = 0; tries < 50 && found.empty(); ++tries) {
            if (tries > 0) std::this_thread::sleep_for(10ms);
            for (const auto& p : descendants(getpid(), skip_))
                if (kindOf(p.name) == kind) found.push_back(p.pid);
        }
        return found;
    }
    // CPU seconds of each web process.
    std::map<pid_t, double> webCpu() {
        std::map<pid_t, double> out;
        for (const auto& p : descendants(getpid(), skip_))
            if (kindOf(p.name) == "web") out[p.pid] = p.cpuSeconds;
        return out;
    }
    // The web process that worked most since `before` was taken: the one that serves the
    // page. When none has worked yet, all of them.
    std::vector<pid_t> busiestWeb(const std::map<pid_t, double>& before) {
        // Compares the growth of CPU time, not its total, so an old process with much past work
        // does not win. From 1.2 to 1.25 s against 0.3 to 0.9 s, the second is picked with 0.6 s.
        // A process absent from `before` started since then, and all its time counts.
        pid_t best = 0;
        double most = 0;
        for (const auto& [pid, cpu] : webCpu()) {
            auto was = before.find(pid);
            double used = cpu - (was == before.end() ? 0.0 : was->second);
            if (used > most) {
                most = used;
                best = pid;
            }
        }
        if (best) return {best};
        return find("web");
    }
    // Counts the signals that were delivered; a process that is already gone adds nothing. SIGKILL
    // cannot be caught, so the target has no chance to clean up. The leading :: is needed because
    // this method hides the system call's name.
    static int kill(const std::vector<pid_t>& pids) {
        int killed = 0;
        for (pid_t pid : pids)
            if (::kill(pid, SIGKILL) == 0) ++killed;
        return killed;
    }
    ServerProcess& server() { return server_; }
    MemoryPeak peak() {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    // An action leaves the queue before it runs, so an empty queue alone would not do. The first
    // half of a refusal queues the second half before it returns, and busy_ is still set at that
    // point, so no caller sees a false idle between the two.
    bool idle() {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !busy_;
    }

  private:
    // Each pass does one thing, in this order: check for a stall, run one action that is due, take
    // a sample, or sleep. The mutex is held throughout except while an action or a sample runs, so
    // that the hooks on the other thread are not kept waiting.
    void loop() {
        auto nextSample = Steady::now();
        std::unique_lock lock(mutex_);
        while (!ending_) {
            const auto now = Steady::now();
            // The thread that runs the harvest is the one that hangs, so nothing can be unwound or
            // joined from here. _exit ends the process without destructors, and it does not flush
            // stdio either, hence the explicit flush before it.
            if (now - lastMove_ > kStall) {
                std::fprintf(
                    stderr, "soak: FAIL: the run shows no progress for %lld s at line %d\n",
                    (long long)std::chrono::duration_cast<std::chrono::seconds>(kStall).count(),
                    line_);
                std::fflush(stderr);
                _exit(1);
            }
            if (!queue_.empty() && queue_.begin()->first <= now) {
                // The action is taken out and erased before the mutex is released. Once it is,
                // another thread may add an earlier entry, and begin() would then be a different
                // action.
                auto action = std::move(queue_.begin()->second);
                queue_.erase(queue_.begin());
                busy_ = true;
                lock.unlock();
                action();
                lock.lock();
                busy_ = false;
                continue;
            }
            if (now >= nextSample) {
                lock.unlock();
                MemoryPeak m = sample();
                lock.lock();
                // The whole sample is replaced, not field by field, so that the breakdown by kind
                // adds up to the printed total.
                if (m.pssKb > peak_.pssKb) peak_ = m;
                // Reading PSS walks the page tables of every process: not too often.
                nextSample = now + 3s;
                continue;
            }
            // Sleeps until the next sample or the first queued action, whichever is sooner. Waking
            // early does no harm, because the loop tests every condition again.
            auto until = nextSample;
            if (!queue_.empty()) until = std::min(until, queue_.begin()->first);
            wake_.wait_until(lock, until);
        }
    }
    MemoryPeak sample() {
        MemoryPeak m;
        ProcessInfo self;
        readProcess(getpid(), self);
        m.pssKb = self.pssKb;
        m.rssKb = self.rssKb;
        m.pssByKind["ui"] = self.pssKb;
        auto all = descendants(getpid(), skip_, true);
        m.processes = 1 + int(all.size());
        for (const auto& p : all) {
            // PSS divides each shared page among the processes that map it, so the sum over the
            // tree is meaningful. Summed RSS counts shared pages once for every process and comes
            // out larger.
            m.pssKb += p.pssKb;
            m.rssKb += p.rssKb;
            m.pssByKind[kindOf(p.name)] += p.pssKb;
        }
        return m;
    }

    ServerProcess& server_;
    std::set<pid_t> skip_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Steady::time_point, std::function<void()>> queue_;
    bool ending_ = false;
    bool busy_ = false;
    Steady::time_point lastMove_;
    int line_ = 0;
    MemoryPeak peak_;
    std::thread thread_;
};

// Answers the run's message boxes as a person would, and closes any other window that
// appears, noting it.
class WindowWatch {
  public:
    // The timer holds a bare pointer to this object, which is why the class cannot be copied and
    // the destructor removes the source. It fires from GLib's main loop, so boxes are answered
    // only while the harvest keeps that loop running.
    explicit WindowWatch(Gtk::Window& stage) : stage_(stage.gobj()) {
        source_ = g_timeout_add(100, &WindowWatch::tick, this);
    }
    ~WindowWatch() { g_source_remove(source_); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    std::vector<std::string> answered;
    std::vector<std::string> strangers;

  private:
    // GLib calls this from C, and an exception must not pass through its frames. One that is
    // caught becomes a stranger, which makes the soak fail instead of hiding that the watch
    // stopped working.
    static gboolean tick(gpointer data) {
        auto& self = *static_cast<WindowWatch*>(data);
        try {
            self.look();
        } catch (...) {
            self.strangers.push_back("(the watch failed)");
        }
        return G_SOURCE_CONTINUE;
    }
    void look() {
        GListModel* windows = gtk_window_get_toplevels();
        // Windows are collected first and handled afterwards, because answering or closing one can
        // change the list being walked. Each item comes with a reference of its own, dropped at
        // once for windows passed over and after handling for the others.
        std::vector<GtkWindow*> shown;
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto* w = GTK_WINDOW(g_list_model_get_item(windows, i));
            if (w != stage_ && gtk_widget_get_visible(GTK_WIDGET(w)))
                shown.push_back(w);
            else
                g_object_unref(w);
        }
        for (GtkWindow* w : shown) {
            if (GTK_IS_MESSAGE_DIALOG(w)) {
                char* text = nullptr;
                g_object_get(w, "text", &text, nullptr);
                answered.emplace_back(text ? text : "");
                g_free(text);
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            } else {
                const char* title = gtk_window_get_title(w);
                strangers.push_back(std::string(G_OBJECT_TYPE_NAME(w)) + " \"" +
                                    (title ? title : "") + "\"");
                // This asks the window to close, as its close button would. One that stays open is
                // noted again at every tick.
                gtk_window_close(w);
            }
            g_object_unref(w);
        }
    }

    GtkWindow* stage_;
    guint source_ = 0;
};

// The messages that may appear under a line without failing the soak at once. Searching backwards
// from position 0 makes rfind a test for the prefix alone.
bool isGuardMessage(const std::string& m) {
    return m.rfind("Exception class name = ", 0) == 0 || m == kUnreadableBodyMessage;
}

std::string seconds(double ms) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f s", ms / 1000);
    return out;
}

std::string minutes(double ms) {
    char out[32];
    // Rounds to whole seconds before splitting, so 119600 ms prints as 2 min 00 s and not as 1 min
    // 60 s.
    int s = int(ms / 1000 + 0.5);
    std::snprintf(out, sizeof out, "%d min %02d s", s / 60, s % 60);
    return out;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Takes the nearest rank without interpolating. Of five values, 0.95 gives index 4, the
    // largest; of four, 0.5 gives index 2, the upper of the middle two. The vector is passed by
    // value, so the caller's order survives the sort.
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

// Sets the hooks, runs the harvest to its end, waits for the injector, then compares the record
// with the plan. Failed checks are collected rather than thrown, so one run reports them all along
// with the figures. Returns 0 when there are none, otherwise 1.
int soak(Plan& plan, ServerProcess& server) {
    addressLines(plan, server.port());
    const int count = int(plan.lines.size());
    // Keyed by the planned line. makePlan never puts two faults on one line, so no entry
    // overwrites another.
    std::map<int, Fault*> faultAt;
    for (auto& f : plan.faults) faultAt[f.line] = &f;

    Stage stage;
    // Every host name reaches the page server through its SOCKS side; none is looked up.
    stage.wb.useProxy("socks5://127.0.0.1:" + std::to_string(server.port()));
    stage.loadHome();

    Injector injector(server);
    std::mutex faultMutex;
    // Sent at `when`; the process is picked then.
    auto killAt = [&](Fault& f, Steady::time_point when, std::function<std::vector<pid_t>()> pick) {
        // Disarming happens here, on the caller's side, so a second navigation before `when`
        // cannot queue the same kill twice. The choice of process is left to the injector's
        // thread, because the one serving the page may not exist yet when the hook runs.
        f.armed = false;
        injector.at(when, [&f, &faultMutex, pick] {
            int killed = Injector::kill(pick());
            std::lock_guard lock(faultMutex);
            f.from = f.to = Steady::now();
            f.processes = killed;
            f.injected = killed > 0;
        });
    };
    // The other two hooks get no line number and read it from here, so they depend on lineStarted
    // having run first for the line.
    int current = 0;
    const auto began = Steady::now();
    stage.lineStarted = [&](int line) {
        current = line;
        injector.moved(line);
        if (line % 100 == 0)
            std::fprintf(stderr, "soak: line %d after %s\n", line,
                         minutes(msBetween(began, Steady::now())).c_str());
        auto it = faultAt.find(line);
        // Only a refusal begins with its line. The kills wait for the navigation or the read,
        // since they are aimed at the processes that serve that page.
        if (it == faultAt.end() || it->second->kind != FaultKind::Refusal) return;
        Fault& f = *it->second;
        f.armed = false;
        // The server is switched on the injector's thread, so the harvest goes on while it
        // refuses. The trial connection proves that the refusal took effect, and `refused` carries
        // that answer to the second half.
        injector.at(Steady::now(), [&f, &injector, &faultMutex] {
            injector.server().refuseConnections(true);
            const bool refused = !connects(injector.server().port());
            {
                std::lock_guard lock(faultMutex);
                f.from = Steady::now();
            }
            // The end is queued from within the start, so the full time counts from the moment the
            // refusal was seen to work. Only this second half can mark the fault as injected, and
            // it needs both trials to have gone as planned.
            injector.at(Steady::now() + kRefusal, [&f, &injector, &faultMutex, refused] {
                injector.server().refuseConnections(false);
                const bool back = connects(injector.server().port());
                std::lock_guard lock(faultMutex);
                f.to = Steady::now();
                f.injected = refused && back;
            });
        });
    };
    stage.navigating = [&] {
        auto it = faultAt.find(current);
        if (it == faultAt.end()) return;
        Fault& f = *it->second;
        if (!f.armed) return;
        const auto when = Steady::now() + std::chrono::milliseconds(f.delayMs);
        switch (f.kind) {
            case FaultKind::WebWhileLoading:
                // CPU times are noted before the page starts to work, so that the growth up to the
                // kill points to the process that loads it.
                f.webCpuBefore = injector.webCpu();
                killAt(f, when, [&] { return injector.busiestWeb(f.webCpuBefore); });
                break;
            case FaultKind::WebWhileReading:
                f.webCpuBefore = injector.webCpu();
                // Only the starting figures are taken here. The fault stays armed until
                // readingBody uses them, and a repeated navigation before that simply takes them
                // afresh.
                break;
            case FaultKind::NetworkProcess:
                killAt(f, when, [&] { return injector.find("network"); });
                break;
            case FaultKind::Refusal:
                break;
        }
    };
    stage.readingBody = [&] {
        auto it = faultAt.find(current);
        if (it == faultAt.end() || it->second->kind != FaultKind::WebWhileReading) return;
        Fault& f = *it->second;
        if (!f.armed) return;
        // Picked before the read begins, so that the kill itself lands within it.
        std::vector<pid_t> pids = injector.busiestWeb(f.webCpuBefore);
        killAt(f, Steady::now(), [pids] { return pids; });
    };

    std::vector<std::string> lineTexts;
    for (const auto& l : plan.lines) lineTexts.push_back(l.text);
    DialogMessageBox box;
    box.setParent(&stage.window());
    WindowWatch watch(stage.window());
    HarvestRecord record;
    const auto start = Steady::now();
    stage.harvest(
        lineTexts, [](int) {}, record, &box);
    const auto end = Steady::now();
    // The refusal may still be on its way back; the injector ends with the soak.
    for (int i = 0; i < 200 && !injector.idle(); ++i) std::this_thread::sleep_for(100ms);
    // Copied before the evaluation starts, so the report has one fixed set of figures even though
    // the injector goes on sampling.
    const MemoryPeak peak = injector.peak();
    // Held to the end of the function, because everything below reads the fields that the
    // injector's actions write.
    std::lock_guard lock(faultMutex);

    // What each line left.
    std::vector<std::vector<std::string>> results(count + 2), messages(count + 2);
    // Slot 0 and slot count + 1 catch whatever falls outside the lines. Clamping sends a wrong
    // line number there too, where the checks below find it, instead of letting it go past the
    // end.
    for (std::size_t i = 0; i < record.results.size(); ++i)
        results.at(std::clamp(record.resultLines[i], 0, count + 1)).push_back(record.results[i]);
    for (std::size_t i = 0; i < record.messages.size(); ++i)
        messages.at(std::clamp(record.messageLines[i], 0, count + 1)).push_back(record.messages[i]);

    std::vector<std::string> failures;
    auto fail = [&](std::string text) {
        // The cap keeps a broken run's report readable. The verdict depends only on whether the
        // list is empty, so dropping the rest changes nothing.
        if (failures.size() < 40) failures.push_back(std::move(text));
    };

    const auto& times = record.times;
    if (int(times.size()) != count + 1)
        fail("the run timed " + std::to_string(times.size() - 1) + " lines of " +
             std::to_string(count));
    // Line n starts at entry n - 1 and ends where the next entry starts. The record therefore
    // needs one entry more than there are lines, and `timed` stops at the last line that has both
    // ends.
    auto lineFrom = [&](int line) { return times.at(line - 1).start; };
    auto lineTo = [&](int line) { return times.at(line).start; };
    const int timed = std::min(count, int(times.size()) - 1);

    // Which lines each fault touched.
    std::vector<bool> touched(count + 2, false), refused(count + 2, false);
    std::vector<int> kills(count + 2, 0);
    for (auto& f : plan.faults) {
        if (!f.injected) {
            fail(std::string("not injected: ") + faultName(f.kind) + " at line " +
                 std::to_string(f.line));
            continue;
        }
        // A line counts from its start up to, but not including, the next line's start. A kill has
        // from equal to to, so it touches one line: at 12.0 s, with lines running 10.0 to 12.0 and
        // 12.0 to 14.0, only the second.
        for (int line = 1; line <= timed; ++line)
            if (lineFrom(line) <= f.to && f.from < lineTo(line)) f.touched.push_back(line);
        for (int line : f.touched) {
            touched[line] = true;
            // Refusals and kills are kept apart because a single kill still demands the full
            // result, while a refusal excuses the line from it.
            if (f.kind == FaultKind::Refusal)
                refused[line] = true;
            else
                ++kills[line];
        }
    }

    // The run ends with its completion message, and only message boxes are shown.
    const auto& last = messages[count + 1];
    // The completion message is looked for in the slot after the last line. It must be alone
    // there, so a guard message raised after the lines fails this check too.
    if (last.size() != 1 || last[0] != kDone)
        fail("the run did not end with one completion message");
    if (!results[count + 1].empty() || !results[0].empty() || !messages[0].empty())
        fail("results or messages outside the lines");
    for (const auto& w : watch.strangers) fail("a window appeared: " + w);
    // Each recorded message must have met a box that the watch answered. A difference means that a
    // box was recorded but not shown, or shown but not recorded.
    if (watch.answered.size() != record.messages.size())
        fail("messages shown " + std::to_string(record.messages.size()) + ", boxes answered " +
             std::to_string(watch.answered.size()));

    // Nothing lost: every line gave what it should.
    std::map<std::string, int> guardCount;
    int lostLines = 0;
    for (int line = 1; line <= count; ++line) {
        const Line& l = plan.lines[line - 1];
        const auto& got = results[line];
        const auto& said = messages[line];
        for (const auto& m : said) {
            if (!isGuardMessage(m)) fail("line " + std::to_string(line) + ": message " + m);
            ++guardCount[m];
        }
        auto show = [&] {
            std::string out;
            for (const auto& r : got) out += " [" + r + "]";
            for (const auto& m : said) out += " {" + m + "}";
            return out.empty() ? std::string(" nothing") : out;
        };
        const std::string where =
            "line " + std::to_string(line) + " (" + kindName(l.kind) + ", " + l.text + ")";
        if (!touched[line]) {
            // An untouched line must leave exactly one result, the expected one, and no message.
            // Duplicates are caught here as well as losses.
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
        // Under a refusal or several kills the address may be lost, but the line must still
        // account for itself: one result naming its own page, or no result and at least one guard
        // message. Silence, two results or a result together with a message all fail. The landing
        // address is allowed because a chain may have been followed before the fault.
        const bool own = got.size() == 1 && said.empty() &&
                         (got[0] == l.expected || got[0] == "No email found here (" + l.url + ")" ||
                          got[0] == "No email found here (" + l.landing + ")");
        const bool guarded = got.empty() && !said.empty();
        if (!own && !guarded) fail(where + ", touched by a fault: got" + show());
        if (!(got.size() == 1 && got[0] == l.expected)) ++lostLines;
    }
    for (auto& f : plan.faults) {
        std::fprintf(stderr, "soak: %s at line %d (%d processes):\n", faultName(f.kind), f.line,
                     f.processes);
        for (int line : f.touched) {
            const auto& got = results[line];
            // Cost is counted for each fault, so a line touched by two would count under both.
            // lostLines above counts every line once, and the two sums need not agree.
            if (!(got.size() == 1 && got[0] == plan.lines[line - 1].expected)) ++f.cost;
            std::string outcome;
            for (const auto& r : got) outcome += " [" + r + "]";
            for (const auto& m : messages[line]) outcome += " {" + m + "}";
            std::replace(outcome.begin(), outcome.end(), '\n', ' ');
            std::fprintf(stderr, "  line %d, %.1f s:%s\n", line,
                         msBetween(lineFrom(line), lineTo(line)) / 1000, outcome.c_str());
        }
        // After a fault, the next ordinary page is harvested.
        if (f.touched.empty()) continue;
        // Looks past hostile and reject lines for the first ordinary one after the last touched
        // line and checks just that one. If the list ends first, there is nothing to check.
        for (int line = f.touched.back() + 1; line <= count; ++line) {
            if (plan.lines[line - 1].kind != Kind::Ordinary) continue;
            if (results[line] != std::vector<std::string>{plan.lines[line - 1].expected})
                fail(std::string("the ordinary page after the ") + faultName(f.kind) + " at line " +
                     std::to_string(f.line) + " (line " + std::to_string(line) +
                     ") was not harvested");
            break;
        }
    }

    // No line over its bound; the time of each beyond its pauses.
    std::vector<double> beyond, beyondOrdinary;
    double longest = 0;
    int longestLine = 0;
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
        // The number of sleeps tells how far the line got: a line without any loses no pause, one
        // with a single sleep loses only the first. Further sleeps stay in the figure. The
        // subtraction relies on both pause constants counting in milliseconds.
        const auto& sleeps = times[line - 1].sleeps;
        if (sleeps.size() >= 1) pauses += double(kNavigatePause.count());
        if (sleeps.size() >= 2) pauses += double(kReadPause.count());
        beyond.push_back(ms - pauses);
        // Kept apart so that the report shows the usual speed of a page, free of hostile pages and
        // of lines slowed down by faults.
        if (plan.lines[line - 1].kind == Kind::Ordinary && !touched[line])
            beyondOrdinary.push_back(ms - pauses);
    }
    double beyondSum = 0;
    for (double v : beyond) beyondSum += v;

    // The report.
    const double total = msBetween(start, end);
    std::map<Kind, int> kinds;
    for (const auto& l : plan.lines) ++kinds[l.kind];
    std::printf("Soak: %d lines over %d host names, seed %llu, \"List errors\" checked\n", count,
                plan.hosts, (unsigned long long)plan.seed);
    std::string kindText;
    for (const auto& [k, n] : kinds)
        kindText += (kindText.empty() ? "" : ", ") + std::to_string(n) + " " + kindName(k);
    std::printf("  lines: %s\n", kindText.c_str());
    std::printf("  total time: %s (%.0f s)\n", minutes(total).c_str(), total / 1000);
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
            // Faults that never took effect have no touched lines and are already listed as
            // failures, so they are left out of the sums.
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
        // A bodyDone still at its default means the read never returned, so the kill counts as
        // having landed in time. The figure is for information: a late kill does not fail the
        // soak.
        const auto done = times[f.line - 1].bodyDone;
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
                watch.answered.size(), guards);
    // Messages can hold line breaks, which are replaced in a copy so that each takes one line of
    // the report.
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
    for (const auto& [kind, kb] : peak.pssByKind) {
        std::printf("%s%s %.0f MB", firstKind ? "" : ", ", kind.c_str(), double(kb) / 1024);
        firstKind = false;
    }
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

}  // namespace
}  // namespace nuvra::bench

int main(int argc, char** argv) {
    using namespace nuvra::bench;
    bool isShort = false;
    std::optional<std::uint64_t> seed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            isShort = true;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            // Text that is not a number gives seed 0, and the seed printed below shows what was
            // used.
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--short] [--seed N]\n", argv[0]);
            return 64;
        }
    }
    // The random device yields an unsigned int, so drawn seeds are short, while --seed takes the
    // full 64 bits.
    if (!seed) seed = std::random_device{}();
    std::printf("soak: seed %llu\n", (unsigned long long)*seed);
    // Flushed now for two reasons: the stall exit does not flush stdio, and text still in the
    // buffer when the server process is forked could be printed twice.
    std::fflush(stdout);
    usePrivateHome();
    try {
        // The plan must exist before the server, which builds its routes from it, and must outlive
        // it, since the callback refers to it. The addresses are filled in later, in this process,
        // once the port is known.
        Plan plan =
            makePlan(*seed, isShort ? 30 : nuvra::kMaxRunLines, isShort ? 10 : 100, isShort);
        // Forked before GTK starts any thread of its own.
        ServerProcess server([&plan](nuvra::test::FixtureServer& s) { addRoutes(plan, s); });
        // The checking form returns false without a display where plain gtk_init would end the
        // program, which leaves room for a useful message.
        if (!gtk_init_check()) {
            std::fprintf(stderr, "%s: no display; run under Xvfb\n", argv[0]);
            return 1;
        }
        // Needed because no Gtk::Application is created here; that would otherwise set up gtkmm's
        // wrappers around the GTK types.
        Gtk::init_gtkmm_internals();
        return soak(plan, server);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
