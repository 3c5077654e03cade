// Every command from the keyboard: real key events through the X server, with the focus in
// the URL list, in the result list and in a page that tries to take every key for itself.

#include <gtest/gtest.h>
#include <gtkmm/shortcutswindow.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "tests/support/fixture_server.h"

namespace nuvra {
namespace {

using namespace nuvra::test;

// An input that holds the focus and a script that takes every key before the page's own
// handling, and writes down what it saw.
constexpr const char* kGreedyPage = R"html(<!DOCTYPE html>
<html><body style="margin:0">
<input id="box" autofocus style="position:absolute;left:0;top:0;width:300px;height:40px">
<p>Write to keys@greedy.test</p>
<pre id="seen"></pre>
<script>
for (const type of ["keydown", "keypress", "keyup"])
  window.addEventListener(type, e => {
    if (type === "keydown") document.getElementById("seen").textContent += "[" + e.key + "]";
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);
</script></body></html>)html";

constexpr const char* kTyped = "no address here\r\n";
constexpr const char* kResult = "anna@shop.test (http://shop.test/)\r\n";

class KeysTest : public FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        server.addPage("/greedy", kGreedyPage);
        server.addPage("/greedy2", kGreedyPage);
    }

    // What the page's script saw of the keys.
    std::string pageSaw() {
        auto markup = pageMarkup();
        auto begin = markup.find("<pre id=\"seen\">");
        return begin == std::string::npos ? std::string() : markup.substr(begin);
    }

    void focusThePage() {
        if (pageUrl() != server.url("/greedy")) {
            form->wb.navigate(server.url("/greedy"));
            ASSERT_TRUE(waitForPage(server.url("/greedy")));
        }
        clickAt(form->wb.widget(), 20, 20);
        ASSERT_TRUE(pumpUntil([&] { return holdsFocus(form->wb.widget()); }, 5s));
    }

    bool holdsFocus(Gtk::Widget& widget) {
        auto* focus = form->get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }

    // Through the X server's test extension, as a keyboard types, into the window that has the
    // focus. Aimed at the window instead (as xdotool does when given one), the release of a
    // modifier is lost when that key closes or opens a window, and the server holds the
    // modifier down for every later key, in later tests too.
    void sendKey(const std::string& key) {
        focusTheWindow();
        auto result = runProgram({"xdotool", "key", key});
        ASSERT_TRUE(result.finished && result.status == 0) << "xdotool: " << result.err;
    }

    void focusTheWindow() {
        auto result = runProgram({"xdotool", "search", "--onlyvisible", "--name", "^Nuvra$",
                                  "windowfocus", "--sync", "%1"});
        ASSERT_TRUE(result.finished && result.status == 0) << "xdotool: " << result.err;
        ASSERT_TRUE(pumpUntil([&] { return form->is_active(); }, 5s));
    }

    FixtureServer server;
    TempDir dir;
};

TEST_F(KeysTest, EachKeyDoesWhatItsButtonDoesWhereverTheFocusIs) {
    struct Place {
        const char* name;
        std::function<void()> focus;
        bool page;
    };
    const Place places[] = {
        {.name = "URL list", .focus = [&] { form->Memo1.view().grab_focus(); }, .page = false},
        {.name = "result list", .focus = [&] { form->Memo2.view().grab_focus(); }, .page = false},
        {.name = "page", .focus = [&] { focusThePage(); }, .page = true},
    };
    struct Key {
        const char* keys;  // as xdotool names them
        const char* domKey;
        std::function<void()> before;
        std::function<bool()> done;  // what the button does
    };
    std::size_t shown = 0;
    const std::string saved = dir.file("results.csv");
    bool listErrors = false;
    const Key keys[] = {
        {.keys = "alt+l",
         .domKey = "l",
         .before = [&] { listErrors = form->cbListErrors.get_active(); },
         .done = [&] { return form->cbListErrors.get_active() != listErrors; }},
        {.keys = "ctrl+shift+Delete",
         .domKey = "Delete",
         .before = [&] { form->Memo2.setText(kResult); },
         .done =
             [&] {
                 return form->Memo2.text().empty() &&
                        form->sb.panel(kLastAddressPanel) == "0 emails";
             }},
        {.keys = "ctrl+s",
         .domKey = "s",
         .before =
             [&] {
                 std::filesystem::remove(saved);
                 dialog.answers = {saved};
                 form->Memo2.setText(kResult);
             },
         .done =
             [&] {
                 return messages.shown.size() > shown &&
                        messages.shown.back() == "Data saved under " + saved &&
                        readFile(saved).find("anna@shop.test") != std::string::npos;
             }},
        {.keys = "ctrl+Return",
         .domKey = "Enter",
         .before =
             [&] {
                 form->cbListErrors.set_active(false);
                 form->Memo2.setText("");
             },
         .done =
             [&] {
                 return messages.shown.size() > shown &&
                        messages.shown.back() == "Process complete: 0 emails found";
             }},
        {.keys = "F1",
         .domKey = "F1",
         .before = [] {},
         .done = [&] { return pageUrl() == kHelpUrl; }},
    };

    for (const auto& place : places) {
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(key.keys) + " in the " + place.name);
            form->Memo1.setText(kTyped);
            key.before();
            place.focus();
            // The window's own idea of the focus settles after a window was hidden or shown.
            focusTheWindow();
            pumpFor(200ms);
            shown = messages.shown.size();
            sendKey(key.keys);
            EXPECT_TRUE(pumpUntil(key.done, 15s))
                << "messages: " << testing::PrintToString(messages.shown) << ", page " << pageUrl()
                << ", focus "
                << (form->get_focus() ? G_OBJECT_TYPE_NAME(form->get_focus()->gobj()) : "none")
                << ", active " << form->is_active() << ", visible " << form->get_visible();
            // The key was ours alone: the pane typed nothing, the page saw nothing.
            EXPECT_EQ(kTyped, form->Memo1.text());
            if (place.page && pageUrl() == server.url("/greedy")) {
                EXPECT_EQ(std::string::npos, pageSaw().find(std::string("[") + key.domKey + "]"))
                    << pageSaw();
            }
        }

        // Escape outside a run is not ours: the pane or the page has it, and nothing changes.
        SCOPED_TRACE(std::string("Escape in the ") + place.name);
        form->Memo1.setText(kTyped);
        form->Memo2.setText(kResult);
        place.focus();
        shown = messages.shown.size();
        const std::string url = pageUrl();
        sendKey("Escape");
        if (place.page) {
            EXPECT_TRUE(
                pumpUntil([&] { return pageSaw().find("[Escape]") != std::string::npos; }, 5s))
                << "the page did not get Escape: " << pageSaw();
        } else {
            pumpFor(300ms);
        }
        EXPECT_EQ(kTyped, form->Memo1.text());
        EXPECT_EQ(kResult, form->Memo2.text());
        EXPECT_EQ(shown, messages.shown.size());
        EXPECT_EQ(url, pageUrl());
        EXPECT_TRUE(form->get_visible());

        // Keys that are no command still reach the focused widget.
        if (place.page) {
            sendKey("z");
            EXPECT_TRUE(pumpUntil([&] { return pageSaw().find("[z]") != std::string::npos; }, 5s));
        } else if (place.name == places[0].name) {
            sendKey("z");
            EXPECT_TRUE(pumpUntil([&] { return form->Memo1.text() != kTyped; }, 5s));
        }
    }
}

// The keys that open or close a window, each in a window of its own: with no window
// manager, the X server gives the focus to no window when one of ours goes away.
TEST_F(KeysTest, CtrlQuestionListsTheKeysOverAPage) {
    focusThePage();
    focusTheWindow();
    sendKey("ctrl+question");
    ASSERT_TRUE(pumpUntil([] { return !shownWindows<Gtk::ShortcutsWindow>().empty(); }, 10s));
    auto* shortcuts = shownWindows<Gtk::ShortcutsWindow>().front();
    EXPECT_EQ(form.get(), shortcuts->get_transient_for());
    EXPECT_EQ(std::string::npos, pageSaw().find("[?]")) << pageSaw();
    // Escape closes it, as in every shortcuts window.
    auto result = runProgram({"xdotool", "key", "Escape"});
    ASSERT_TRUE(result.finished && result.status == 0) << "xdotool: " << result.err;
    EXPECT_TRUE(pumpUntil([] { return shownWindows<Gtk::ShortcutsWindow>().empty(); }, 5s));
    EXPECT_TRUE(form->get_visible());
}

TEST_F(KeysTest, CtrlWClosesTheWindowFromTheUrlList) {
    form->Memo1.setText(kTyped);
    clickAt(form->Memo1.view(), 40, 40);
    focusTheWindow();
    sendKey("ctrl+w");
    EXPECT_TRUE(pumpUntil([&] { return !form->get_visible(); }, 10s));
    EXPECT_EQ(kTyped, form->Memo1.text());
}

TEST_F(KeysTest, CtrlQClosesTheWindowFromAPage) {
    focusThePage();
    focusTheWindow();
    sendKey("ctrl+q");
    EXPECT_TRUE(pumpUntil([&] { return !form->get_visible(); }, 10s));
}

TEST_F(KeysTest, EscapeStopsARunAndCtrlWClosesTheWindowAfterIt) {
    // Every page of the run takes every key it can.
    std::string lines;
    for (int i = 0; i < 4; ++i) lines += server.url(i % 2 ? "/greedy2" : "/greedy") + "\r\n";
    form->Memo1.setText(lines);
    form->wb.widget().grab_focus();
    bool pressed = false;
    auto firstResult = form->Memo2.view().get_buffer()->signal_changed().connect([&] {
        if (pressed) return;
        pressed = true;
        later([&] {
            sendKey("ctrl+w");
            // The run goes on: the window stays until it ends.
            EXPECT_TRUE(form->get_visible());
            EXPECT_FALSE(form->subtitle().empty());
            sendKey("Escape");
        });
    });
    click(form->ToolButton1);
    firstResult.disconnect();

    ASSERT_TRUE(pressed);
    // Stopped at the next line's start: one page read, then the completion.
    EXPECT_EQ("keys@greedy.test (" + server.url("/greedy") + ")\r\n", form->Memo2.text());
    EXPECT_EQ(std::vector<std::string>{"Process complete: 1 emails found"}, messages.shown);
    EXPECT_FALSE(form->get_visible());
    EXPECT_EQ("", form->subtitle());
}

}  // namespace
}  // namespace nuvra
