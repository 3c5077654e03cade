/*
 * Clicks go out as the button's own signal, deferred actions wait for an idle moment of the main
 * loop, and dialog answers are polled by a 10 ms timer. Each tick tries just the front step, which
 * returns false until its dialog is up and ready and true once it has acted. Actions and answers
 * both need a loop run elsewhere, such as the one a modal dialog blocks in.
 */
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

#include "common/glib_loop.h"

namespace nuvra::test {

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
            // The clock restarts while the queue is empty, so time before a step is queued does
            // not count against its 10 s.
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
    // The timer's callback holds this, so it must not outlive the object.
    tick_.disconnect();
}

Rect boundsIn(Gtk::Widget& widget, Gtk::Widget& in) {
    // The border box: what a user sees of the widget, its frame included.
    graphene_rect_t r;
    // A negative size cannot be mistaken for real bounds.
    if (!gtk_widget_compute_bounds(widget.gobj(), in.gobj(), &r)) return {-1, -1, -1, -1};
    return {static_cast<int>(std::lround(r.origin.x)), static_cast<int>(std::lround(r.origin.y)),
            static_cast<int>(std::lround(r.size.width)),
            static_cast<int>(std::lround(r.size.height))};
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace nuvra::test
