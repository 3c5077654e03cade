// The display tests' entry: a private HOME before GTK starts, so that nothing a test does
// reaches the real user's files; GTK needs a display before any widget exists.

#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>

#include "tests/support/private_home.h"
#include "tests/ui/ui_test_support.h"

int main(int argc, char** argv) {
    // The programs a test starts inherit this home too.
    std::optional<nuvra::test::TempDir> home;
    try {
        home.emplace("nuvra-ui-");
    } catch (const std::exception&) {
        std::fprintf(stderr, "ui_tests: cannot make a private home\n");
        return 1;
    }
    nuvra::test::usePrivateHome(home->path());
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display: the build does it on machines without one.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    std::setlocale(LC_ALL, "");
    Glib::set_application_name("Nuvra");
    if (!gtk_init_check()) {
        std::fprintf(stderr, "ui_tests: no display; run them under Xvfb (script/test does)\n");
        return 1;
    }
    Gtk::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
