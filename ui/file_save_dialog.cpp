/*
 * Asks the user where to save and returns the chosen path, or nothing on cancel. Each round of
 * choose builds a new chooser, runs it modally and adds the default extension to the result. Only
 * when that changes the name and the new name exists does confirmReplace ask, and a refusal starts
 * another round. Both dialogs attach to the window given to setParent, which must still exist when
 * choose is called.
 */
#include "ui/file_save_dialog.h"

#include <giomm/file.h>
#include <glibmm/fileutils.h>
#include <glibmm/miscutils.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/settings.h>

#include <memory>

#include "results/export.h"
#include "ui/widgets.h"

namespace nuvra {
namespace {

// GTK keeps its own reference to a toplevel window, so the chooser must be destroyed and not just
// released. The unique_ptr does this on each return and before the next round.
struct WindowDestroyer {
    void operator()(Gtk::Window* window) const { gtk_window_destroy(window->gobj()); }
};

}  // namespace

FileSaveDialog::FileSaveDialog() {
    // The file chooser records every file it saves in the desktop's recent list; a saved list
    // of addresses should leave no such trace.
    if (auto settings = Gtk::Settings::get_default())
        settings->property_gtk_recent_files_enabled() = false;
}

std::optional<std::string> FileSaveDialog::choose(const std::string& initialPath) {
    std::string proposed = initialPath;
    for (;;) {
        // A plain GTK dialog: gtkmm's own subclass of it trips a check of GTK 4.8 when it is
        // disposed.
        std::unique_ptr<Gtk::FileChooserDialog, WindowDestroyer> chooser(
            Glib::wrap(GTK_FILE_CHOOSER_DIALOG(
                gtk_file_chooser_dialog_new(kSaveDialogTitle, parent_ ? parent_->gobj() : nullptr,
                                            GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr))));
        auto& dialog = *chooser;
        dialog.set_resizable(true);
        // Closing the chooser merely hides it, so it can still be queried after runModal returns.
        dialog.set_hide_on_close(true);
        dialog.add_button("_Cancel", Gtk::ResponseType::CANCEL);
        dialog.add_button("_Save", Gtk::ResponseType::ACCEPT);
        dialog.set_default_response(Gtk::ResponseType::ACCEPT);

        auto filter = Gtk::FileFilter::create();
        filter->set_name(kCsvFilterName);
        filter->add_pattern(kCsvFilterPattern);
        dialog.add_filter(filter);
        dialog.set_filter(filter);

        // After a refusal the proposal is the absolute path as typed, so the chooser reopens in
        // the same folder: "/tmp/list" gives folder "/tmp" and name "list".
        if (Glib::path_is_absolute(proposed)) {
            dialog.set_current_folder(Gio::File::create_for_path(Glib::path_get_dirname(proposed)));
            dialog.set_current_name(Glib::path_get_basename(proposed));
        } else {
            dialog.set_current_name(proposed);
        }

        if (runModal(dialog) != static_cast<int>(Gtk::ResponseType::ACCEPT)) return std::nullopt;
        auto file = dialog.get_file();
        // A location without a local path ends the dialog like a cancel.
        if (!file || file->get_path().empty()) return std::nullopt;
        std::string typed = file->get_path();
        std::string path = withDefaultExtension(typed);
        // The order of the tests matters: an unchanged name was already confirmed by GTK and must
        // not be asked about twice. "/tmp/list" turned into "/tmp/list.csv" is asked about only if
        // that file exists.
        if (path == typed || !Glib::file_test(path, Glib::FileTest::EXISTS) || confirmReplace(path))
            return path;
        // Declined: back to the dialog with the name as it was typed.
        proposed = typed;
    }
}

bool FileSaveDialog::confirmReplace(const std::string& path) {
    // The first false turns markup off, so "&" or "<" in a file name is shown literally.
    Gtk::MessageDialog question(Glib::path_get_basename(path) + " already exists.", false,
                                Gtk::MessageType::QUESTION, Gtk::ButtonsType::YES_NO, true);
    question.set_secondary_text("Do you want to replace it?");
    question.set_title(Glib::get_application_name());
    question.set_hide_on_close(true);
    // Pressing Enter must not replace a file.
    question.set_default_response(Gtk::ResponseType::NO);
    if (parent_) question.set_transient_for(*parent_);
    return runModal(question) == static_cast<int>(Gtk::ResponseType::YES);
}

}  // namespace nuvra
