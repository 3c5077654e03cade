#include "ui/commands.h"

#include <glibmm/markup.h>
#include <gtkmm/builder.h>
#include <gtkmm/shortcutswindow.h>

#include <string>

namespace nuvra {
namespace {

constexpr Command kCommands[] = {
    {.action = "process",
     .keys = {"<Control>Return", "<Control>KP_Enter"},
     .title = "Process URLs",
     .note = nullptr,
     .group = "Run"},
    {.action = "stop",
     .keys = {"Escape", nullptr},
     .title = "Stop URLs",
     .note = "During a run",
     .group = "Run"},
    {.action = "list-errors",
     .keys = {"<Alt>l", nullptr},
     .title = "List errors",
     .note = "Check or clear",
     .group = "Run"},
    {.action = "save",
     .keys = {"<Control>s", nullptr},
     .title = "Save em@ils",
     .note = nullptr,
     .group = "Results"},
    {.action = "empty",
     .keys = {"<Control><Shift>Delete", nullptr},
     .title = "Empty em@ils",
     .note = nullptr,
     .group = "Results"},
    {.action = "help",
     .keys = {"F1", nullptr},
     .title = "Help",
     .note = nullptr,
     .group = "Window"},
    {.action = "close",
     .keys = {"<Control>w", "<Control>q"},
     .title = "Close the window",
     .note = "A run goes on to its end first",
     .group = "Window"},
    {.action = "show-help-overlay",
     .keys = {"<Control>question", nullptr},
     .title = "Keyboard shortcuts",
     .note = nullptr,
     .group = "Window"},
};

std::string property(const char* name, const std::string& value) {
    return std::string("<property name=\"") + name + "\">" + Glib::Markup::escape_text(value) +
           "</property>";
}

}  // namespace

std::span<const Command> commands() {
    return kCommands;
}

Glib::RefPtr<Gtk::ShortcutController> commandKeys() {
    auto controller = Gtk::ShortcutController::create();
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    for (const auto& command : kCommands) {
        for (const char* key : command.keys) {
            if (!key) continue;
            controller->add_shortcut(Gtk::Shortcut::create(
                Gtk::ShortcutTrigger::parse_string(key),
                Gtk::NamedAction::create(std::string("win.") + command.action)));
        }
    }
    return controller;
}

std::unique_ptr<Gtk::Window> makeShortcutsWindow(Gtk::Window& parent) {
    // GtkShortcutsWindow is built from its description; it has no API to add a shortcut.
    std::string ui = "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">" +
                     property("modal", "1") + "<child><object class=\"GtkShortcutsSection\">" +
                     property("section-name", "shortcuts");
    const char* group = nullptr;
    for (const auto& command : kCommands) {
        if (!group || std::string(group) != command.group) {
            if (group) ui += "</object></child>";
            group = command.group;
            ui += "<child><object class=\"GtkShortcutsGroup\">" + property("title", group);
        }
        std::string accelerator = command.keys[0];
        if (command.keys[1]) accelerator += std::string(" ") + command.keys[1];
        ui += "<child><object class=\"GtkShortcutsShortcut\">" + property("title", command.title) +
              property("accelerator", accelerator);
        if (command.note) ui += property("subtitle", command.note);
        ui += "</object></child>";
    }
    ui += "</object></child></object></child></object></interface>";

    auto builder = Gtk::Builder::create_from_string(ui);
    // A window from a builder belongs to whoever takes it.
    std::unique_ptr<Gtk::Window> window(builder->get_widget<Gtk::ShortcutsWindow>("shortcuts"));
    window->set_transient_for(parent);
    window->set_hide_on_close(true);
    return window;
}

}  // namespace nuvra
