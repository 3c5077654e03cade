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
#include <string_view>

#include "tests/browser/store_start.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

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
    // A child that a test started as one start of the program.
    if (argc == 3 && std::string_view(argv[1]) == nuvra::test::kStoreStartFlag)
        return nuvra::test::storeStart(std::atoi(argv[2]));
    return RUN_ALL_TESTS();
}
