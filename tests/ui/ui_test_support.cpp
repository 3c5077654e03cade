#include "ui_test_support.h"

#include <gtkmm/dialog.h>

#include <glib-unix.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/glib_loop.h"

namespace nuvra::test {
namespace {

std::string visible(const std::string& s, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < s.size() && i < from + 60; ++i) {
        if (s[i] == '\r')
            out += "\\r";
        else if (s[i] == '\n')
            out += "\\n";
        else
            out += s[i];
    }
    return out;
}

}  // namespace

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    // Some conditions (a child's pipes) announce nothing on the main context: look again often.
    return iterateUntil(done, bound, std::chrono::milliseconds(50));
}

void pumpFor(std::chrono::milliseconds duration) {
    pumpUntil([] { return false; }, duration);
}

void click(Gtk::Widget& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

void later(std::function<void()> action) {
    Glib::signal_idle().connect_once(std::move(action));
}

Answers::Answers() : since_(std::chrono::steady_clock::now()) {
    tick_ = Glib::signal_timeout().connect(
        [this] {
            auto now = std::chrono::steady_clock::now();
            if (steps_.empty()) {
                since_ = now;
            } else if (steps_.front()()) {
                steps_.erase(steps_.begin());
                since_ = now;
            } else if (now - since_ > 10s) {
                ADD_FAILURE() << "a dialog the test answers did not come within 10 s";
                steps_.clear();
                for (auto* dialog : shownWindows<Gtk::Dialog>()) dialog->set_visible(false);
            }
            return true;
        },
        10);
}

Answers::~Answers() {
    tick_.disconnect();
}

Rect boundsIn(Gtk::Widget& widget, Gtk::Widget& in) {
    // The border box: what a user sees of the widget, its frame included.
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(widget.gobj(), in.gobj(), &r)) return {-1, -1, -1, -1};
    return {static_cast<int>(std::lround(r.origin.x)), static_cast<int>(std::lround(r.origin.y)),
            static_cast<int>(std::lround(r.size.width)),
            static_cast<int>(std::lround(r.size.height))};
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvra-ui-XXXXXX").string();
    std::unique_ptr<gchar, decltype(&g_free)> made(g_mkdtemp(g_strdup(pattern.c_str())), &g_free);
    if (made) path_ = made.get();
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

ProgramResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds bound) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    int outFd = -1, errFd = -1;
    ProgramResult result;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
            nullptr, &pid, nullptr, &outFd, &errFd, &error)) {
        result.err = error ? error->message : "spawn failed";
        g_clear_error(&error);
        return result;
    }
    bool exited = false;
    using Watch = std::pair<bool*, int*>;
    guint watch = g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid, gint status, gpointer data) {
            auto* r = static_cast<Watch*>(data);
            *r->first = true;
            *r->second = status;
        },
        new Watch(&exited, &result.status),
        [](gpointer data) { delete static_cast<Watch*>(data); });
    // Read both pipes as the program writes, so that it never blocks on a full one.
    auto drain = [](int fd, std::string& into) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            into.append(buf, static_cast<std::size_t>(n));
        }
    };
    g_unix_set_fd_nonblocking(outFd, TRUE, nullptr);
    g_unix_set_fd_nonblocking(errFd, TRUE, nullptr);
    pumpUntil(
        [&] {
            drain(outFd, result.out);
            drain(errFd, result.err);
            return exited;
        },
        bound);
    if (!exited) {
        kill(pid, SIGKILL);
        pumpUntil([&] { return exited; }, 5s);
    }
    if (!exited) g_source_remove(watch);
    drain(outFd, result.out);
    drain(errFd, result.err);
    close(outFd);
    close(errFd);
    g_spawn_close_pid(pid);
    result.finished = exited && WIFEXITED(result.status);
    if (result.finished) result.status = WEXITSTATUS(result.status);
    return result;
}

::testing::AssertionResult bytesEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::string& expected, const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    return ::testing::AssertionFailure()
           << actualExpr << " differs from " << expectedExpr << " at byte " << i << "\n"
           << "  expected: \"" << visible(expected, i) << "\"\n"
           << "  actual:   \"" << visible(actual, i) << "\"";
}

}  // namespace nuvra::test
