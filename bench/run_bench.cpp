// The harvest run with the real engine and the real browser, over pages served from the
// loopback. Two measurements, each printed as one JSON object on stdout:
//
//   run     50 pages from 127.0.0.1: wall time of each line, and the CPU time of this
//           process and of WebKit's web and network processes.
//   memory  300 pages over 30 host names: the memory of this process and every process it
//           started, after every page (in full after page 30 and after page 300).
//           "memory PAGES HOSTS" tries another spread, with the full marks at HOSTS and PAGES.
//   hog     a page that allocates 3 GB in steps, then two ordinary pages: the peak memory of
//           the whole process tree while it runs, and whether the next pages are harvested.
//
// --tiny runs a few pages only, for the smoke test. Needs a display (Xvfb) and a session bus.

#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "browser/web_browser.h"
#include "engine/glib_loop.h"
#include "engine/harvest.h"
#include "engine/text_lines.h"
#include "tests/support/fixture_server.h"

namespace {

using namespace nuvra;
using Steady = std::chrono::steady_clock;

constexpr char kHome[] = "http://nuvra.example/";

// A page of the usual kind: some markup, a style block, a small script and an address.
std::string page(int n) {
    std::ostringstream out;
    out << "<!DOCTYPE html><html><head><title>Shop " << n << "</title><style>"
        << "body{font-family:sans-serif;margin:2em}.item{padding:4px;border-bottom:1px solid #ccc}"
        << "</style></head><body><h1>Shop " << n << "</h1><ul>";
    for (int i = 0; i < 60; ++i)
        out << "<li class=\"item\"><a href=\"/p" << (n + i) % 300 << "\">Dish " << i
            << "</a> fresh pasta, wine and a table on the terrace</li>";
    out << "</ul><p>Contact: shop" << n << "@example.com</p>"
        << "<script>document.title += ' (' + document.querySelectorAll('li').length + ')';"
        << "</script></body></html>";
    return out.str();
}

// How much the hungry page takes, in steps of 64 MB, and whether a held image keeps it
// loading meanwhile (the tiny run does not wait for it).
int hogMegabytes = 3072;
bool hogHolds = true;

// Takes memory in steps of 64 MB every 20 ms, each one written so that it is resident, up to
// hogMegabytes.
std::string hogPage() {
    return std::string("<!DOCTYPE html><html><body>") + (hogHolds ? "<img src=\"/hang\">" : "") +
           "<script>"
           "const kept = [];"
           "const step = () => {"
           "  if (kept.length * 64 >= " +
           std::to_string(hogMegabytes) +
           ") return;"
           "  kept.push(new Uint8Array(64 << 20).fill(kept.length + 1));"
           "  setTimeout(step, 20);"
           "};"
           "step();</script></body></html>";
}

// The page server lives in a child process, so that its threads' CPU time is not counted as
// ours. It ends when we do (the pipe closes, or the parent-death signal comes).
class ServerProcess {
  public:
    explicit ServerProcess(int pages) {
        int up[2], down[2];
        // Close-on-exec: a WebKit helper holding the write end would keep the server alive.
        if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(up[0]);
            close(down[1]);
            {
                test::FixtureServer server;
                for (int i = 0; i < pages; ++i) server.addPage("/p" + std::to_string(i), page(i));
                server.addPage("/hog", hogPage());
                server.addRoute("/hang", [](const test::Request&, test::Reply& reply) {
                    reply.hold(std::chrono::seconds(60));
                });
                std::uint16_t port = server.port();
                if (write(up[1], &port, sizeof port) != sizeof port) _exit(1);
                char c;
                while (read(down[0], &c, 1) > 0) {
                }
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        keepAlive_ = down[1];
        if (read(up[0], &port_, sizeof port_) != sizeof port_)
            throw std::runtime_error("the page server did not start");
        close(up[0]);
    }
    ~ServerProcess() {
        close(keepAlive_);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(50 * 1000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int keepAlive_ = -1;
    std::uint16_t port_ = 0;
};

class NoMessages : public MessageBox {
  public:
    void show(std::string_view text) override { shown.emplace_back(text); }
    std::vector<std::string> shown;
};

// "List errors" on: a page that gave no address shows in the results, and fails the run.
class Checked : public Option {
  public:
    bool checked() const override { return true; }
};

// Panel 0 changes as each line begins: that is where the lines are timed.
class Panels : public StatusPanels {
  public:
    std::function<void(int line)> onLine;
    void setPanel(int index, std::string_view text) override {
        panels_.at(index) = text;
        if (index == 0 && onLine) onLine(std::stoi(std::string(text.substr(1))));
    }
    std::string panel(int index) const override { return panels_.at(index); }

  private:
    std::array<std::string, 4> panels_;
};

class Homing : public Home {
  public:
    explicit Homing(Browser& browser) : browser_(browser) {}
    std::function<void()> onHome;
    void goHome() override {
        if (onHome) onHome();
        browser_.navigate(kHome);
    }

  private:
    Browser& browser_;
};

// What happens inside each line, timed without changing it: the engine's own pause and the
// real browser behind thin forwarders.
struct LineTimes {
    Steady::time_point start, navigated, body, bodyDone, url, urlDone;
    std::vector<std::pair<Steady::time_point, Steady::time_point>> sleeps;
};

class TimedPause : public Pause {
  public:
    explicit TimedPause(std::vector<LineTimes>& lines) : lines_(lines) {}
    void sleep(std::chrono::milliseconds duration) override {
        auto from = Steady::now();
        real_.sleep(duration);
        if (!lines_.empty()) lines_.back().sleeps.emplace_back(from, Steady::now());
    }

  private:
    ThreadPause real_;
    std::vector<LineTimes>& lines_;
};

class TimedDocument : public Document {
  public:
    TimedDocument(std::shared_ptr<Document> real, std::vector<LineTimes>& lines)
        : real_(std::move(real)), lines_(lines) {}
    std::string readyState() override { return real_->readyState(); }
    std::string url() override {
        if (!lines_.empty()) lines_.back().url = Steady::now();
        std::string address = real_->url();
        if (!lines_.empty()) lines_.back().urlDone = Steady::now();
        return address;
    }
    std::string bodyMarkup() override {
        if (!lines_.empty()) lines_.back().body = Steady::now();
        std::string markup = real_->bodyMarkup();
        if (!lines_.empty()) lines_.back().bodyDone = Steady::now();
        return markup;
    }

  private:
    std::shared_ptr<Document> real_;
    std::vector<LineTimes>& lines_;
};

class TimedBrowser : public Browser {
  public:
    TimedBrowser(Browser& real, std::vector<LineTimes>& lines) : real_(real), lines_(lines) {}
    void navigate(std::string_view address) override {
        if (!lines_.empty()) lines_.back().navigated = Steady::now();
        real_.navigate(address);
    }
    int readyState() override { return real_.readyState(); }
    std::shared_ptr<Document> document() override {
        auto document = real_.document();
        if (!document) return document;
        return std::make_shared<TimedDocument>(std::move(document), lines_);
    }
    void stop() override { real_.stop(); }

  private:
    Browser& real_;
    std::vector<LineTimes>& lines_;
};

double cpuSecondsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The browser in a window of its own, as the program shows it.
class Stage {
  public:
    Stage() {
        wb.setBuiltInPages([](std::string_view url) -> std::optional<std::string> {
            if (url == kHome) return std::string("<html><body><h1>Nuvra</h1></body></html>");
            return std::nullopt;
        });
        window_.set_default_size(800, 600);
        window_.set_child(wb.widget());
        window_.present();
    }
    ~Stage() {
        window_.unset_child();
        window_.hide();
    }

    // As at start-up: the home page is there before the first run.
    void loadHome() {
        wb.navigate(kHome);
        auto document = wb.document();
        GlibEventPump pump;
        const auto deadline = Steady::now() + std::chrono::seconds(30);
        while (!(wb.readyState() == 4 && document->readyState() == "complete")) {
            if (Steady::now() > deadline) throw std::runtime_error("the home page did not load");
            pump.waitForEvent(std::chrono::milliseconds(50));
        }
    }

    // Runs the harvest over the lines; calls `afterLine(n)` when line n (1-based) is done.
    // `times` gets one entry a line, and one more where the last line ended.
    void harvest(const std::vector<std::string>& lines, const std::function<void(int)>& afterLine,
                 std::vector<std::string>& results, std::vector<LineTimes>& times,
                 std::vector<std::string>* shown = nullptr) {
        std::string text;
        for (const auto& l : lines) text += l + "\r\n";
        MemoryLines urls(text);
        MemoryLines found;
        Panels panels;
        Checked listErrors;
        NoMessages messages;
        GlibEventPump pump;
        TimedPause pause(times);
        SteadyClock clock;
        TimedBrowser browser(wb, times);
        Homing home(wb);
        panels.onLine = [&](int line) {
            if (line > 1) afterLine(line - 1);
            times.emplace_back().start = Steady::now();
        };
        home.onHome = [&] {
            afterLine(int(lines.size()));
            times.emplace_back().start = Steady::now();
        };
        Harvest run(HarvestHost{urls, found, panels, listErrors, messages, pump, pause, clock,
                                browser, home});
        run.run();
        for (int i = 0; i < found.lineCount(); ++i) {
            std::string line = found.line(i);
            if (line.find("@example.com (") != std::string::npos)
                results.push_back(line);
            else
                std::fprintf(stderr, "not a hit: %s\n", line.c_str());
        }
        for (const auto& m : messages.shown)
            if (m.rfind("Process complete", 0) != 0)
                std::fprintf(stderr, "message: %s\n", m.c_str());
        if (shown) *shown = messages.shown;
    }

    WebBrowser wb;

  private:
    Gtk::Window window_;
};

std::string jsonInts(const std::vector<long>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + std::to_string(values[i]);
    return out + "]";
}

std::string jsonList(const std::vector<double>& values) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
    return out.str() + "]";
}

int runBench(const ServerProcess& server, int pages) {
    Stage stage;
    stage.loadHome();

    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i)
        lines.push_back("http://127.0.0.1:" + std::to_string(server.port()) + "/p" +
                        std::to_string(i));

    const std::set<pid_t> skip{server.pid()};
    bench::CpuTally helpers;
    helpers.sample(bench::descendants(getpid(), skip));
    const auto threadsStart = bench::threadCpu(getpid());
    const double cpuStart = cpuSecondsOfSelf();
    const auto start = Steady::now();
    std::vector<Steady::time_point> ends;
    std::vector<std::string> results;
    std::vector<LineTimes> times;
    stage.harvest(
        lines,
        [&](int) {
            ends.push_back(Steady::now());
            // One sample a line: a helper that ends within a line loses at most that line.
            helpers.sample(bench::descendants(getpid(), skip));
        },
        results, times);
    const auto end = Steady::now();
    const double ownCpu = cpuSecondsOfSelf() - cpuStart;
    // Which of our threads used it (threads that ended during the run are not listed).
    std::string threads;
    for (const auto& [name, seconds] : bench::threadCpu(getpid())) {
        auto before = threadsStart.find(name);
        double used = seconds - (before == threadsStart.end() ? 0.0 : before->second);
        if (used < 0.05) continue;
        threads += (threads.empty() ? "\"" : ",\"") + name + "\":" + std::to_string(used);
    }
    helpers.sample(bench::descendants(getpid(), skip));
    auto cpu = helpers.sinceStart();

    std::vector<double> lineMs;
    Steady::time_point from = start;
    for (auto t : ends) {
        lineMs.push_back(msBetween(from, t));
        from = t;
    }
    // The phases of each line, as medians over the lines.
    std::map<std::string, std::vector<double>> phase;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        const LineTimes& t = times[i];
        if (t.sleeps.size() != 2 || t.bodyDone == Steady::time_point{}) continue;
        const auto& [nav0, nav1] = t.sleeps[0];
        const auto& [read0, read1] = t.sleeps[1];
        phase["1 idle wait before navigating"].push_back(msBetween(t.start, t.navigated));
        phase["2 pause of 250 ms"].push_back(msBetween(nav0, nav1));
        phase["3 wait while loading"].push_back(msBetween(nav1, read0));
        phase["4 pause of 1000 ms"].push_back(msBetween(read0, read1));
        phase["5 wait until complete"].push_back(msBetween(read1, t.body));
        phase["6 body read"].push_back(msBetween(t.body, t.bodyDone));
        if (t.urlDone > t.bodyDone) {
            phase["7 address read"].push_back(msBetween(t.url, t.urlDone));
            phase["8 after the reads"].push_back(msBetween(t.urlDone, times[i + 1].start));
        }
    }
    std::string phases;
    for (auto& [name, v] : phase) {
        std::sort(v.begin(), v.end());
        double median =
            v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        phases += (phases.empty() ? "\"" : ",\"") + name.substr(2) + "\":" + std::to_string(median);
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf(
        "{\"kind\":\"run\",\"lines\":%d,\"results\":%zu,\"wall_s\":%.3f,\"line_ms\":%s,"
        "\"own_cpu_s\":%.3f,\"web_cpu_s\":%.3f,\"network_cpu_s\":%.3f,\"other_cpu_s\":%.3f,"
        "\"phase_ms\":{%s},\"own_threads_cpu_s\":{%s},\"load_after\":%.2f}\n",
        pages, results.size(), msBetween(start, end) / 1000, jsonList(lineMs).c_str(), ownCpu,
        cpu["web"], cpu["network"], cpu["other"], phases.c_str(), threads.c_str(), load[0]);
    return results.size() == std::size_t(pages) ? 0 : 2;
}

struct MemoryMark {
    int after = 0;
    long pssKb = 0, rssKb = 0;
    int processes = 0;
    std::map<std::string, long> pssByKind;
    int webProcesses = 0;
};

MemoryMark measureMemory(int after, const std::set<pid_t>& skip) {
    MemoryMark mark;
    mark.after = after;
    std::vector<bench::ProcessInfo> all = bench::descendants(getpid(), skip, true);
    bench::ProcessInfo self;
    bench::readProcess(getpid(), self);
    mark.pssByKind["ui"] = self.pssKb;
    mark.pssKb = self.pssKb;
    mark.rssKb = self.rssKb;
    mark.processes = 1 + int(all.size());
    for (const auto& p : all) {
        mark.pssKb += p.pssKb;
        mark.rssKb += p.rssKb;
        mark.pssByKind[bench::kindOf(p.name)] += p.pssKb;
        if (bench::kindOf(p.name) == "web") ++mark.webProcesses;
    }
    return mark;
}

int memoryBench(const ServerProcess& server, int pages, int hosts, std::vector<int> marksAt) {
    Stage stage;
    // Every host name reaches the page server through its SOCKS side; none is looked up.
    stage.wb.useProxy("socks5://127.0.0.1:" + std::to_string(server.port()));
    stage.loadHome();

    std::vector<std::string> lines;
    for (int i = 0; i < pages; ++i)
        lines.push_back("http://www.shop" + std::to_string(i % hosts + 1) +
                        ".test:" + std::to_string(server.port()) + "/p" + std::to_string(i));

    const std::set<pid_t> skip{server.pid()};
    std::vector<MemoryMark> marks;
    std::vector<std::string> results;
    std::vector<LineTimes> times;
    std::vector<long> pssEach, webEach;
    stage.harvest(
        lines,
        [&](int done) {
            MemoryMark mark = measureMemory(done, skip);
            pssEach.push_back(mark.pssKb);
            webEach.push_back(mark.webProcesses);
            if (std::find(marksAt.begin(), marksAt.end(), done) != marksAt.end())
                marks.push_back(mark);
        },
        results, times);

    std::ostringstream out;
    out << "{\"kind\":\"memory\",\"pages\":" << pages << ",\"hosts\":" << hosts
        << ",\"results\":" << results.size() << ",\"pss_kb_each\":" << jsonInts(pssEach)
        << ",\"web_processes_each\":" << jsonInts(webEach) << ",\"marks\":[";
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& m = marks[i];
        out << (i ? "," : "") << "{\"after\":" << m.after << ",\"pss_kb\":" << m.pssKb
            << ",\"rss_kb\":" << m.rssKb << ",\"processes\":" << m.processes
            << ",\"web_processes\":" << m.webProcesses;
        for (const auto& [kind, kb] : m.pssByKind) out << ",\"pss_" << kind << "_kb\":" << kb;
        out << "}";
    }
    out << "]}";
    std::printf("%s\n", out.str().c_str());
    return results.size() == std::size_t(pages) ? 0 : 2;
}

// The hungry page, then two ordinary ones. The whole tree is sampled every 50 ms.
int hogBench(const ServerProcess& server) {
    Stage stage;
    stage.loadHome();
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::vector<std::string> lines{base + "/hog", base + "/p0", base + "/p1"};

    const std::set<pid_t> skip{server.pid()};
    struct Peak {
        std::set<pid_t> skip;
        long rssKb = 0, pssKb = 0, webRssKb = 0;
        void sample() {
            bench::ProcessInfo self;
            bench::readProcess(getpid(), self);
            long rss = self.rssKb, pss = self.pssKb;
            for (const auto& p : bench::descendants(getpid(), skip, true)) {
                rss += p.rssKb;
                pss += p.pssKb;
                if (bench::kindOf(p.name) == "web") webRssKb = std::max(webRssKb, p.rssKb);
            }
            rssKb = std::max(rssKb, rss);
            pssKb = std::max(pssKb, pss);
        }
    } peak{skip};
    const guint sampler = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            static_cast<Peak*>(data)->sample();
            return G_SOURCE_CONTINUE;
        },
        &peak);
    std::vector<std::string> results, messages;
    std::vector<LineTimes> times;
    const auto start = Steady::now();
    stage.harvest(
        lines, [&](int) { peak.sample(); }, results, times, &messages);
    const double wall = msBetween(start, Steady::now()) / 1000;
    g_source_remove(sampler);

    std::string shown;
    for (const auto& m : messages) {
        std::string escaped;
        for (char c : m) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        shown += (shown.empty() ? "\"" : ",\"") + escaped + "\"";
    }
    std::printf(
        "{\"kind\":\"hog\",\"allocates_mb\":%d,\"lines\":%zu,\"results\":%zu,"
        "\"peak_rss_kb\":%ld,\"peak_pss_kb\":%ld,\"peak_web_rss_kb\":%ld,\"wall_s\":%.1f,"
        "\"messages\":[%s]}\n",
        hogMegabytes, lines.size(), results.size(), peak.rssKb, peak.pssKb, peak.webRssKb, wall,
        shown.c_str());
    return results.size() == lines.size() - 1 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    bool tiny = argc > 2 && std::strcmp(argv[2], "--tiny") == 0;
    // "memory PAGES HOSTS" tries other spreads; the marks are then at HOSTS and PAGES.
    int pages = tiny ? 4 : mode == "run" ? 50 : 300;
    int hosts = tiny ? 2 : 30;
    if (mode == "memory" && argc == 4) {
        pages = std::atoi(argv[2]);
        hosts = std::atoi(argv[3]);
    }
    // The tiny hungry page stays far below the web process's cap.
    if (mode == "hog" && tiny) {
        hogMegabytes = 128;
        hogHolds = false;
    }
    if ((mode != "run" && mode != "memory" && mode != "hog") || pages < 1 || hosts < 1 ||
        hosts > pages) {
        std::fprintf(stderr, "usage: %s run|memory|hog [--tiny] | memory PAGES HOSTS\n", argv[0]);
        return 64;
    }
    nuvra::bench::usePrivateHome();
    // Forked before GTK starts any thread of its own.
    std::optional<ServerProcess> server;
    try {
        server.emplace(pages);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s: no display; run under Xvfb\n", argv[0]);
        return 1;
    }
    Gtk::init_gtkmm_internals();
    try {
        if (mode == "run") return runBench(*server, pages);
        if (mode == "hog") return hogBench(*server);
        return memoryBench(*server, pages, hosts, {hosts, pages});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
