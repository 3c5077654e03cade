// The main window at start-up: its layout, its initial content, its pages, the Tab order and
// the read-only notice.

#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include "finder/extractors.h"
#include "form_fixture.h"
#include "ui/builtin_pages.h"

namespace nuvra {
namespace {

using namespace nuvra::test;
using namespace std::chrono_literals;

TEST_F(FormTest, ComponentsSitWhereTheLayoutSays) {
    auto& client = form->clientArea();
    struct Case {
        const char* name;
        Gtk::Widget& widget;
        Rect expected;
    };
    const Case cases[] = {
        {.name = "client area", .widget = client, .expected = {0, 0, 794, 572}},
        {.name = "ToolBar1", .widget = form->ToolBar1, .expected = {0, 0, 794, 23}},
        {.name = "ToolButton1", .widget = form->ToolButton1, .expected = {0, 1, 73, 21}},
        {.name = "ToolButton2", .widget = form->ToolButton2, .expected = {73, 1, 73, 21}},
        {.name = "ToolButton3", .widget = form->ToolButton3, .expected = {146, 1, 159, 21}},
        {.name = "ToolButton7", .widget = form->ToolButton7, .expected = {305, 1, 32, 21}},
        {.name = "ToolButton8", .widget = form->ToolButton8, .expected = {337, 1, 60, 21}},
        {.name = "ToolButton4", .widget = form->ToolButton4, .expected = {397, 1, 73, 21}},
        {.name = "ToolButton5", .widget = form->ToolButton5, .expected = {470, 1, 73, 21}},
        {.name = "ToolButton6", .widget = form->ToolButton6, .expected = {543, 1, 73, 21}},
        {.name = "cbListErrors", .widget = form->cbListErrors, .expected = {616, 1, 97, 21}},
        {.name = "cbContactPages", .widget = form->cbContactPages, .expected = {713, 1, 81, 21}},
        {.name = "Memo1", .widget = form->Memo1.widget(), .expected = {8, 29, 380, 201}},
        {.name = "Memo2", .widget = form->Memo2.widget(), .expected = {396, 29, 380, 201}},
        {.name = "wb", .widget = form->wb.widget(), .expected = {8, 248, 768, 289}},
        {.name = "sb", .widget = form->sb.widget(), .expected = {0, 553, 794, 19}},
        {.name = "panel 0", .widget = form->sb.frame(0), .expected = {0, 553, 50, 19}},
        {.name = "panel 1", .widget = form->sb.frame(1), .expected = {50, 553, 50, 19}},
        {.name = "panel 2", .widget = form->sb.frame(2), .expected = {100, 553, 200, 19}},
        // 500 wide; the bar ends at the window's edge, 494 in.
        {.name = "panel 3", .widget = form->sb.frame(3), .expected = {300, 553, 494, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, boundsIn(c.widget, client));
    }

    // What a run writes never moves anything: long addresses in every panel, long lines in
    // both panes.
    const std::string longText = "very-long-mailbox-name@" + std::string(300, 'x') + ".example";
    for (int panel = 0; panel < kPanelCount; ++panel) form->sb.setPanel(panel, longText);
    form->Memo1.append(longText);
    form->Memo2.append(longText);
    pumpFor(300ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with long texts");
        EXPECT_EQ(c.expected, boundsIn(c.widget, client));
    }

    EXPECT_EQ("Nuvra", form->get_title());
    EXPECT_FALSE(form->get_resizable());
    auto* titleBar = dynamic_cast<Gtk::HeaderBar*>(form->get_titlebar());
    ASSERT_NE(nullptr, titleBar);
    EXPECT_EQ(":close", titleBar->get_decoration_layout());
}

TEST_F(FormTest, StartsWithItsCaptionsAndInitialLines) {
    struct Caption {
        Gtk::Button& button;
        const char* text;
    };
    const Caption captions[] = {
        {form->ToolButton1, "Process URLs"}, {form->ToolButton2, "Stop URLs"},
        {form->ToolButton7, "Help"},         {form->ToolButton4, "Save em@ils"},
        {form->ToolButton5, "Empty em@ils"},
    };
    for (const auto& c : captions) {
        EXPECT_EQ(c.text, c.button.get_label());
        EXPECT_FALSE(c.button.get_focusable()) << c.text;
    }
    EXPECT_EQ("List errors", form->cbListErrors.get_label());
    EXPECT_FALSE(form->cbListErrors.get_active());
    EXPECT_EQ("Contact pages", form->cbContactPages.get_label());
    EXPECT_FALSE(form->cbContactPages.get_active());

    const auto& lines = initialUrlLines();
    ASSERT_EQ(17u, lines.size());
    ASSERT_EQ(17, form->Memo1.lineCount());
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], form->Memo1.line(i));
        // The notes give no address; the others do.
        bool note = i < 3 || (i >= 13 && i < 16);
        EXPECT_EQ(note, extractUrl(form->Memo1.line(i)).empty());
    }
    EXPECT_EQ("Add URLs here manually. Go CTRL+V...", form->Memo1.line(0));
    EXPECT_EQ("--Add one blank line ", form->Memo1.line(13));
    EXPECT_EQ("www.example.com", form->Memo1.line(16));

    EXPECT_EQ(0, form->Memo2.lineCount());
    EXPECT_EQ("", form->Memo2.text());
    for (int i = 0; i < kPanelCount; ++i) EXPECT_EQ("", form->sb.panel(i)) << "panel " << i;

    EXPECT_TRUE(form->Memo1.view().get_editable());
    EXPECT_FALSE(form->Memo2.view().get_editable());
    for (Memo* memo : {&form->Memo1, &form->Memo2}) {
        EXPECT_EQ(Gtk::WrapMode::NONE, memo->view().get_wrap_mode());
        Gtk::PolicyType h{}, v{};
        memo->widget().get_policy(h, v);
        EXPECT_EQ(Gtk::PolicyType::ALWAYS, h);
        EXPECT_EQ(Gtk::PolicyType::ALWAYS, v);
    }
}

TEST_F(FormTest, ShowsTheHomePageAtStartAndTheHelpPageOnRequest) {
    EXPECT_EQ(kHomeUrl, pageUrl());
    EXPECT_NE(std::string::npos, pageMarkup().find("Process URLs"));
    EXPECT_NE(std::string::npos, pageMarkup().find("Contact pages"));

    click(form->ToolButton7);
    ASSERT_TRUE(waitForPage(kHelpUrl));
    std::string help = pageMarkup();
    for (const char* topic : {"Stop URLs", "Save em@ils", "Empty em@ils", "List errors",
                              "Contact pages", "999", "30 seconds", "CSV", "Nothing is kept"})
        EXPECT_NE(std::string::npos, help.find(topic)) << topic;

    form->goHome();
    EXPECT_TRUE(waitForPage(kHomeUrl));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FormTest, TabGoesRoundTheBrowserThePanesAndTheCheckBoxes) {
    form->wb.widget().grab_focus();
    ASSERT_TRUE(pumpUntil([&] { return form->get_focus() != nullptr; }));
    struct Step {
        const char* key;
        Gtk::Widget& expected;
    };
    const Step steps[] = {
        {"Tab", form->Memo1.view()},       {"Tab", form->Memo2.view()},
        {"Tab", form->cbListErrors},       {"Tab", form->cbContactPages},
        {"Tab", form->wb.widget()},        {"shift+Tab", form->cbContactPages},
        {"shift+Tab", form->cbListErrors}, {"shift+Tab", form->Memo2.view()},
    };
    for (const auto& step : steps) {
        pressKey(step.key);
        auto holds = [&] {
            auto* focus = form->get_focus();
            return focus && (focus == &step.expected || focus->is_ancestor(step.expected));
        };
        EXPECT_TRUE(pumpUntil(holds, 5s)) << step.key << " led elsewhere";
    }
    // Tab moved the focus; it typed nothing.
    EXPECT_EQ(17, form->Memo1.lineCount());
    EXPECT_EQ("", form->Memo2.text());
}

TEST_F(FormTest, NoticeComesOnAClickInTheResultTextOnly) {
    auto& view = form->Memo2.view();
    // The scrolled window around the view, which owns the scroll bars. At 380 by 201 the click
    // below lands at 376, 100.5; the bar is there even for an empty pane because its policy is to
    // show always.
    auto& scroller = form->Memo2.widget();
    // On the vertical scroll bar, and in the URL list: nothing.
    clickAt(scroller, scroller.get_width() - 4, scroller.get_height() / 2.0);
    clickAt(form->Memo1.view(), 40, 40);
    // The notice is shown from an idle callback and not from the click itself, so the loop must
    // run for a while before its absence means anything.
    pumpFor(500ms);
    EXPECT_TRUE(messages.shown.empty());

    // In the text area of the empty pane.
    clickAt(view, 40, 40);
    ASSERT_TRUE(pumpUntil([&] { return !messages.shown.empty(); }, 5s));
    // Further time for a second notice to turn up: one click must give exactly one.
    pumpFor(200ms);
    ASSERT_EQ(1u, messages.shown.size());
    EXPECT_EQ("This memo is read-only!", messages.shown[0]);
    EXPECT_EQ("", form->Memo2.text());
}

}  // namespace
}  // namespace nuvra
