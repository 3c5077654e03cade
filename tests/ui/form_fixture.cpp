#include "form_fixture.h"

#include <cmath>

namespace nuvra::test {

void FormTest::SetUp() {
    form = std::make_unique<TForm1>(FormServices{&messages, &dialog});
    form->set_visible(true);
    ASSERT_TRUE(waitForPage(kHomeUrl)) << "start-up did not show the home page";
    // The width is 0 until the window is laid out, and clicks need real coordinates.
    ASSERT_TRUE(pumpUntil([&] { return form->clientArea().get_width() > 0; }));
}

void FormTest::TearDown() {
    // GoogleTest calls TearDown even after a failed SetUp, so there may be no form.
    if (form) form->set_visible(false);
    form.reset();
    pumpFor(50ms);
}

std::string FormTest::pageUrl() {
    try {
        auto document = form->wb.document();
        return document ? document->url() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::string FormTest::pageMarkup() {
    try {
        auto document = form->wb.document();
        return document ? document->bodyMarkup() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

bool FormTest::waitForPage(const std::string& url) {
    return pumpUntil(
        [&] {
            if (form->wb.readyState() != READYSTATE_COMPLETE || pageUrl() != url) return false;
            auto document = form->wb.document();
            try {
                return document && document->readyState() == "complete";
            } catch (const std::exception&) {
                return false;
            }
        },
        15s);
}

void FormTest::clickAt(Gtk::Widget& widget, double x, double y) {
    double wx = 0, wy = 0, sx = 0, sy = 0;
    ASSERT_TRUE(widget.translate_coordinates(*form, x, y, wx, wy));
    // Adds the window's offset inside its surface: a widget at x 8 clicked at x 20 gives 28, and
    // with an offset of 14 the pointer goes to 42.
    form->get_surface_transform(sx, sy);
    // %1 is the first window the search found.
    auto result = runProgram({"xdotool", "search", "--onlyvisible", "--name", "^Nuvra$",
                              "mousemove", "--window", "%1", std::to_string(std::lround(wx + sx)),
                              std::to_string(std::lround(wy + sy)), "click", "1"});
    ASSERT_TRUE(result.finished && result.status == 0) << "xdotool: " << result.err;
}

void FormTest::pressKey(const std::string& key) {
    // --sync waits for the focus to arrive before the key is sent, and --clearmodifiers keeps a
    // held modifier from changing it.
    auto result = runProgram({"xdotool", "search", "--onlyvisible", "--name", "^Nuvra$",
                              "windowfocus", "--sync", "%1", "key", "--clearmodifiers", key});
    ASSERT_TRUE(result.finished && result.status == 0) << "xdotool: " << result.err;
}

}  // namespace nuvra::test
