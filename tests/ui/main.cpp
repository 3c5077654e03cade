// The display tests' entry: GTK needs a display before any widget exists.

#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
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
