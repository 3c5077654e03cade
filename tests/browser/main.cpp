// The display tests' entry: a private HOME and fixed locale before GTK starts, so that
// nothing a test does reaches the real user's files.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/private_home.h"

int main(int argc, char** argv) {
    setenv("LC_ALL", "C.UTF-8", 1);
    // A child started by a test brings the home it was given.
    std::optional<nuvra::test::TempDir> home;
    if (!g_getenv(nuvra::test::kKeepHomeVariable)) {
        home.emplace("nuvra-browser-tests-");
        nuvra::test::usePrivateHome(home->path());
        nuvra::test::installSchemeRecorder();
    }
    testing::InitGoogleTest(&argc, argv);
    // The build lists the tests without a display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "browser_tests: no display; run under Xvfb (script/test does)\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
