#pragma once

// Helpers for the display tests of the window: clicks, bounds, and dialogs that the test
// answers.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/host.h"
#include "results/save_dialog.h"
#include "tests/support/bytes_equal.h"
#include "tests/support/fakes.h"
#include "tests/support/main_loop.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace nuvra::test {

using namespace std::chrono_literals;

// A click on the button, as the user's would be: its handler runs before this returns.
void click(Gtk::Widget& button);

// Runs action once from the main loop, as an event would.
void later(std::function<void()> action);

struct Rect {
    int x, y, width, height;
    bool operator==(const Rect&) const = default;
};
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.x << "," << r.y << " " << r.width << "x" << r.height;
}
// The widget's allocation in the coordinates of `in`.
Rect boundsIn(Gtk::Widget& widget, Gtk::Widget& in);

// Every toplevel window now shown of type T.
template <typename T>
std::vector<T*> shownWindows() {
    std::vector<T*> found;
    for (auto* w : Gtk::Window::list_toplevels())
        if (auto* t = dynamic_cast<T*>(w); t && t->get_visible()) found.push_back(t);
    return found;
}

// Answers dialogs in the order given, each once it is shown. A timer looks for the next one;
// nothing here runs the main loop itself, so the answers never nest inside each other. An
// answer not given within 10 s fails the test and hides every dialog, so nothing waits on.
class Answers {
  public:
    Answers();
    ~Answers();
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    template <typename T>
    void when(std::function<void(T&)> act) {
        steps_.push_back([act] {
            auto shown = shownWindows<T>();
            if (shown.empty()) return false;
            act(*shown.front());
            return true;
        });
    }
    // The same, once ready() holds for the dialog shown.
    template <typename T>
    void when(std::function<bool(T&)> ready, std::function<void(T&)> act) {
        steps_.push_back([ready, act] {
            auto shown = shownWindows<T>();
            if (shown.empty() || !ready(*shown.front())) return false;
            act(*shown.front());
            return true;
        });
    }
    bool allGiven() const { return steps_.empty(); }

  private:
    std::vector<std::function<bool()>> steps_;
    std::chrono::steady_clock::time_point since_;
    sigc::connection tick_;
};

std::string readFile(const std::string& path);

}  // namespace nuvra::test
