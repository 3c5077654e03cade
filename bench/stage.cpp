/*
 * Drives a harvest run against a real browser view in a window and records what happened, and
 * when, line by line. Small adapters implement the engine's interfaces: some record messages and
 * results, others forward to the real pause, browser and document while stamping times. They share
 * two pieces of state by reference, the current line number and the list of timings, whose last
 * entry belongs to the line in progress. A forked child process serves the test pages and is
 * controlled over two pipes, one byte per command.
 */
#include "bench/stage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "engine/glib_loop.h"
#include "engine/harvest.h"
#include "engine/text_lines.h"

namespace nuvra::bench {
namespace {

constexpr char kRefuse = 'r';
constexpr char kAccept = 'a';

// Keeps messages and their line numbers in two parallel vectors, so the same index in both
// describes one message. The line is held by reference, which gives the number current at the time
// of the call, not at construction.
class RecordingBox : public MessageBox {
  public:
    RecordingBox(HarvestRecord& record, const int& line, MessageBox* box)
        : record_(record), line_(line), box_(box) {}
    void show(std::string_view text) override {
        record_.messages.emplace_back(text);
        record_.messageLines.push_back(line_);
        // The box is optional; the message is already recorded by the time it is shown.
        if (box_) box_->show(text);
    }

  private:
    HarvestRecord& record_;
    const int& line_;
    MessageBox* box_;
};

// The result list, noting which line each result came from.
class RecordingResults : public MemoryLines {
  public:
    RecordingResults(HarvestRecord& record, const int& line) : record_(record), line_(line) {}
    void append(std::string_view text) override {
        // The base class keeps the list the engine works with; the record is an extra copy beside
        // it.
        MemoryLines::append(text);
        record_.results.emplace_back(text);
        record_.resultLines.push_back(line_);
    }

  private:
    HarvestRecord& record_;
    const int& line_;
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
        // The hook runs before navigation, while the last line's page has not yet been replaced.
        if (onHome) onHome();
        browser_.navigate(kHome);
    }

  private:
    Browser& browser_;
};

// The engine's own pause and the real browser behind thin forwarders that time them.
class TimedPause : public Pause {
  public:
    explicit TimedPause(std::vector<LineTimes>& lines) : lines_(lines) {}
    void sleep(std::chrono::milliseconds duration) override {
        auto from = Steady::now();
        real_.sleep(duration);
        // Before the first line there is no entry to charge the pause to, so it is slept but not
        // recorded.
        if (!lines_.empty()) lines_.back().sleeps.emplace_back(from, Steady::now());
    }

  private:
    ThreadPause real_;
    std::vector<LineTimes>& lines_;
};

class TimedDocument : public Document {
  public:
    TimedDocument(std::shared_ptr<Document> real, std::vector<LineTimes>& lines,
                  const std::function<void()>& reading)
        : real_(std::move(real)), lines_(lines), reading_(reading) {}
    std::string readyState() override { return real_->readyState(); }
    std::string url() override {
        // A repeated call overwrites both stamps, so an entry keeps the times of the last read.
        if (!lines_.empty()) lines_.back().url = Steady::now();
        std::string address = real_->url();
        if (!lines_.empty()) lines_.back().urlDone = Steady::now();
        return address;
    }
    std::string bodyMarkup() override {
        if (!lines_.empty()) lines_.back().body = Steady::now();
        // Runs after the first stamp, so time spent in the hook counts as part of reading the
        // body.
        if (reading_) reading_();
        std::string markup = real_->bodyMarkup();
        if (!lines_.empty()) lines_.back().bodyDone = Steady::now();
        return markup;
    }

  private:
    std::shared_ptr<Document> real_;
    std::vector<LineTimes>& lines_;
    // Refers to the stage's own hook, so the stage must outlive the document wrapper.
    const std::function<void()>& reading_;
};

class TimedBrowser : public Browser {
  public:
    TimedBrowser(Browser& real, std::vector<LineTimes>& lines, const Stage& stage)
        : real_(real), lines_(lines), stage_(stage) {}
    void navigate(std::string_view address) override {
        if (!lines_.empty()) lines_.back().navigated = Steady::now();
        if (stage_.navigating) stage_.navigating();
        real_.navigate(address);
    }
    int readyState() override { return real_.readyState(); }
    std::shared_ptr<Document> document() override {
        auto document = real_.document();
        // Null is passed on unwrapped, so the caller can still test for a missing document.
        // Otherwise each call makes a new wrapper, and pointers from two calls do not compare
        // equal.
        if (!document) return document;
        return std::make_shared<TimedDocument>(std::move(document), lines_, stage_.readingBody);
    }
    void stop() override { real_.stop(); }

  private:
    Browser& real_;
    std::vector<LineTimes>& lines_;
    const Stage& stage_;
};

void writeByte(int fd, char c) {
    if (write(fd, &c, 1) != 1) throw std::runtime_error("the page server is gone");
}

// End of file gives a count of 0, so a server that has exited is reported here as an exception.
char readByte(int fd) {
    char c = 0;
    if (read(fd, &c, 1) != 1) throw std::runtime_error("the page server is gone");
    return c;
}

}  // namespace

// Signed: the result is negative when b is earlier than a.
double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Builds a page of 60 items whose links wrap at 300: for n = 290, item 15 points to /p5. The
// script appends the item count to the title, so "Shop 7" becomes "Shop 7 (60)" once it has run.
std::string shopPage(int n) {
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

ServerProcess::ServerProcess(const std::function<void(test::FixtureServer&)>& routes) {
    // The child writes to "up" and reads from "down"; the parent does the reverse.
    int up[2], down[2];
    // Close-on-exec: a WebKit helper holding the write end would keep the server alive.
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(up[0]);
        // Without this the child would hold a write end of its own command pipe and would not see
        // end of file when the parent closes its end.
        close(down[1]);
        {
            test::FixtureServer server;
            routes(server);
            std::uint16_t port = server.port();
            if (write(up[1], &port, sizeof port) != sizeof port) _exit(1);
            char c;
            while (read(down[0], &c, 1) > 0) {
                if (c != kRefuse && c != kAccept) continue;
                // The echo is sent after the change is made, so a parent that has read it knows
                // the new setting is in place. Unknown bytes get no answer.
                server.refuseConnections(c == kRefuse);
                if (write(up[1], &c, 1) != 1) break;
            }
        }
        _exit(0);
    }
    // With the parent's copy closed, a child that dies early ends the read below instead of
    // leaving it blocked.
    close(up[1]);
    close(down[0]);
    commands_ = down[1];
    answers_ = up[0];
    if (read(answers_, &port_, sizeof port_) != sizeof port_)
        throw std::runtime_error("the page server did not start");
}

// Closing the command pipe ends the child's read loop. It then gets 100 polls of 50 ms, about 5
// seconds, to exit before it is killed; the final waitpid reaps it.
ServerProcess::~ServerProcess() {
    close(commands_);
    close(answers_);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(50 * 1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

void ServerProcess::refuseConnections(bool refuse) {
    const char command = refuse ? kRefuse : kAccept;
    writeByte(commands_, command);
    if (readByte(answers_) != command) throw std::runtime_error("the page server did not answer");
}

Stage::Stage() {
    wb.setBuiltInPages([](std::string_view url) -> std::optional<std::string> {
        if (url == kHome) return std::string("<html><body><h1>Nuvra</h1></body></html>");
        return std::nullopt;
    });
    window_.set_default_size(800, 600);
    window_.set_child(wb.widget());
    window_.present();
}

Stage::~Stage() {
    // The destructor body runs before members are destroyed, so the view leaves the window while
    // both still exist.
    window_.unset_child();
    window_.hide();
}

void Stage::loadHome() {
    wb.navigate(kHome);
    auto document = wb.document();
    GlibEventPump pump;
    const auto deadline = Steady::now() + std::chrono::seconds(30);
    // Both the browser and the document must report completion. Events are pumped between checks,
    // since loading advances through the main loop.
    while (!(wb.readyState() == 4 && document->readyState() == "complete")) {
        if (Steady::now() > deadline) throw std::runtime_error("the home page did not load");
        pump.waitForEvent(std::chrono::milliseconds(50));
    }
}

void Stage::harvest(const std::vector<std::string>& lines, const std::function<void(int)>& afterLine,
                    HarvestRecord& record, MessageBox* box) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    int current = 0;
    MemoryLines urls(text);
    RecordingResults found(record, current);
    Panels panels;
    Checked listErrors;
    RecordingBox messages(record, current, box);
    GlibEventPump pump;
    auto& times = record.times;
    TimedPause pause(times);
    SteadyClock clock;
    TimedBrowser browser(wb, times, *this);
    // Given the real browser, not the timed one, so going home leaves no navigation stamp and does
    // not fire the navigating hook.
    Homing home(wb);
    panels.onLine = [&](int line) {
        // Called before the number and the timing entry move on, so whatever it triggers still
        // counts towards the finished line.
        if (line > 1) afterLine(line - 1);
        current = line;
        times.emplace_back().start = Steady::now();
        if (lineStarted) lineStarted(line);
    };
    home.onHome = [&] {
        afterLine(int(lines.size()));
        // Going home gets a number one past the last line and a timing entry of its own, which
        // keeps later pauses out of the last line's figures.
        current = int(lines.size()) + 1;
        times.emplace_back().start = Steady::now();
    };
    Harvest run(HarvestHost{urls, found, panels, listErrors, messages, pump, pause, clock,
                            browser, home});
    run.run();
}

}  // namespace nuvra::bench
