// Nuvra's start: the application, the default error report and the main window.

#include <glibmm/miscutils.h>
#include <gtkmm/application.h>

#include <memory>

#include "ui/error_report.h"
#include "ui/uSpider.h"
#include "ui/widgets.h"

int main() {
    Glib::set_application_name("Nuvra");
    // Every start is a program of its own: nothing is handed over to one already running.
    auto app = Gtk::Application::create("example.nuvra.Nuvra", Gio::Application::Flags::NON_UNIQUE);

    nuvra::DialogMessageBox errorBox(Gtk::MessageType::ERROR);
    sigc::connection report = nuvra::installErrorReport(errorBox);

    std::unique_ptr<nuvra::TForm1> Form1;
    app->signal_activate().connect([&] {
        if (Form1) return;
        Form1 = std::make_unique<nuvra::TForm1>();
        errorBox.setParent(Form1.get());
        app->add_window(*Form1);
        Form1->set_visible(true);
    });
    int status = app->run();
    report.disconnect();
    return status;
}
