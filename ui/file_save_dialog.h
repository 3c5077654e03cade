#pragma once

// The save dialog `sd` over GTK's file chooser.

#include <gtkmm/window.h>

#include <optional>
#include <string>

#include "results/save_dialog.h"

namespace nuvra {

class FileSaveDialog : public SaveDialog {
  public:
    FileSaveDialog();
    void setParent(Gtk::Window* parent) { parent_ = parent; }
    std::optional<std::string> choose(const std::string& initialPath) override;

  private:
    // GTK asks before replacing the name as typed; when ".csv" was added to it, the file
    // written is another one, and the question is asked here for that one.
    bool confirmReplace(const std::string& path);

    Gtk::Window* parent_ = nullptr;
};

}  // namespace nuvra
