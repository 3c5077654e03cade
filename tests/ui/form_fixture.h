#pragma once

// A main window whose message box and save dialog the test answers, shown and settled on
// its home page.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/uSpider.h"
#include "ui_test_support.h"

namespace nuvra::test {

class FormTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The browser's current document URL, or empty.
    std::string pageUrl();
    std::string pageMarkup();
    // Waits until the browser is idle on the page at url.
    bool waitForPage(const std::string& url);

    // Clicks at a point of a widget through the X server, as a user would.
    void clickAt(Gtk::Widget& widget, double x, double y);
    // Presses keys through the X server, given as xdotool names them ("Tab", "shift+Tab").
    void pressKey(const std::string& key);

    RecordingMessages messages;
    AnsweringDialog dialog;
    std::unique_ptr<TForm1> form;
};

inline constexpr const char* kHomeUrl = "http://www.nuvra.example/nuvra.php";
inline constexpr const char* kHelpUrl = "http://www.nuvra.example/nuvrahelp.php";

}  // namespace nuvra::test
