#include "ui/startup.h"

// The choice of GSettings store below is part of GIO's backend interface.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <glibmm/miscutils.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "ui/error_report.h"
#include "ui/widgets.h"

namespace nuvra {
namespace {

// The build names it once, for the installed desktop entry and icon as well.
constexpr char kAppId[] = NUVRA_APP_ID;

// Whether the kernel offers a GPU to draw with: a DRM render node.
bool hasGpuRenderNode() {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace

void chooseRenderer() {
    // Where GL can only be drawn in software, GTK's GL renderer spends the first frame
    // compiling its shaders, longer than the rest of the start together, and holds some
    // 100 MB for them; drawing the window with cairo costs about the same per frame there. A
    // renderer chosen from outside stays.
    if (!hasGpuRenderNode()) Glib::setenv("GSK_RENDERER", "cairo", false);
}

int runNuvra(const WindowBuilt& built) {
    // GTK's file chooser stores its size and view options through GSettings, which the
    // desktop keeps on disk. This process takes a store in memory instead. GLib picks the
    // store once, so the variable is dropped again: WebKit's helper processes still read the
    // desktop's proxy settings.
    Glib::setenv("GSETTINGS_BACKEND", "memory", true);
    {
        // Asking for the store makes GLib choose it now.
        std::unique_ptr<GSettingsBackend, decltype(&g_object_unref)> store(
            g_settings_backend_get_default(), &g_object_unref);
    }
    Glib::unsetenv("GSETTINGS_BACKEND");
    chooseRenderer();
    Glib::set_application_name("Nuvra");
    // Every start is a program of its own: nothing is handed over to one already running.
    auto app = Gtk::Application::create(kAppId, Gio::Application::Flags::NON_UNIQUE);

    DialogMessageBox errorBox(Gtk::MessageType::ERROR);
    sigc::connection report = installErrorReport(errorBox);

    // The icon installed with the desktop entry, for the window and every dialog.
    Gtk::Window::set_default_icon_name(kAppId);
    // Built before the application registers on the session bus: the window sends its browser
    // home as it is made, and WebKit's processes, which take longest to be ready, start
    // meanwhile.
    auto Form1 = std::make_unique<TForm1>();
    if (built) built(*app, *Form1);
    errorBox.setParent(Form1.get());
    bool shown = false;
    app->signal_activate().connect([&] {
        if (shown) return;
        shown = true;
        app->add_window(*Form1);
        Form1->set_visible(true);
    });
    int status = app->run();
    report.disconnect();
    return status;
}

}  // namespace nuvra
