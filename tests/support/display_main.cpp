/*
 * Static objects register child runs by flag in one shared map before main() starts. main() then
 * settles the locale and home, lets GoogleTest read its options, brings up GTK and ends in either
 * the matching child run or the tests. The home is a local of main(), so it outlasts both.
 */
#include "tests/support/display_main.h"

#include <glib.h>
#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "common/glib_ptr.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

namespace nuvra::test {
namespace {

// Built on first use, so a static object in another source file can register whatever the order of
// initialization.
std::map<std::string, ChildRun>& childRuns() {
    static std::map<std::string, ChildRun> runs;
    return runs;
}

}  // namespace

bool addChildRun(const char* flag, ChildRun run) {
    // A flag registered twice keeps the later run.
    childRuns()[flag] = run;
    return true;
}

}  // namespace nuvra::test

int main(int argc, char** argv) {
    using namespace nuvra::test;
    nuvra::GChars name(g_path_get_basename(argv[0]));
    const char* program = name.get();
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    // A child started by a test brings the home it was given.
    std::optional<TempDir> home;
    if (!g_getenv(kKeepHomeVariable)) {
        try {
            home.emplace(std::string(program) + "-");
        } catch (const std::exception&) {
            std::fprintf(stderr, "%s: cannot make a private home\n", program);
            return 1;
        }
        usePrivateHome(home->path());
        installSchemeRecorder();
    }
    // This takes GoogleTest's own options out of argv, so a child's flag is then found at argv[1].
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display: the build does it on machines without one.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    Glib::set_application_name("Nuvra");
    if (!gtk_init_check()) {
        std::fprintf(stderr, "%s: no display; run under Xvfb (script/test does)\n", program);
        return 1;
    }
    Gtk::init_gtkmm_internals();
    if (argc > 1) {
        if (auto run = childRuns().find(argv[1]); run != childRuns().end())
            return run->second(argc, argv);
    }
    return RUN_ALL_TESTS();
}
