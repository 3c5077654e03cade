#pragma once

// The window's commands as actions of the group "win", the keys that reach them, and the
// shortcuts window that lists those keys.

#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

#include <memory>
#include <span>

namespace nuvra {

struct Command {
    // In the group "win".
    const char* action;
    // As gtk_accelerator_parse reads them; the first is the one shown.
    const char* keys[2];
    // What the shortcuts window says of it.
    const char* title;
    const char* note;
    const char* group;
};

// Every command with a key, in the order the shortcuts window lists them.
std::span<const Command> commands();

// Sends the keys of every command to its action. In the capture phase of the window, so the
// keys reach their commands before the focused widget sees them: a text pane does not type
// them, and a page in the browser can neither take nor block them. A disabled action lets
// its key go on to the widget.
Glib::RefPtr<Gtk::ShortcutController> commandKeys();

// A shortcuts window over parent that lists every command's keys.
std::unique_ptr<Gtk::Window> makeShortcutsWindow(Gtk::Window& parent);

}  // namespace nuvra
