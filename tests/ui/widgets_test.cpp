// The widget layer under the engine's interfaces: the text panes, the status bar, the message
// box, the save dialog and the built-in pages.

#include <glibmm/miscutils.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/settings.h>

#include <fstream>
#include <functional>

#include "engine/text_lines.h"
#include "tests/support/memory_lines.h"
#include "ui/builtin_pages.h"
#include "ui/file_save_dialog.h"
#include "ui/widgets.h"
#include "ui_test_support.h"

namespace nuvra {
namespace {

using namespace nuvra::test;

// Each case runs the same steps on a pane and on the engine's in-memory lines, which hold
// the line rules; the pane must agree byte for byte. Non-ASCII text before an edit catches
// byte offsets taken for character offsets.
struct PaneCase {
    const char* name;
    // Takes the interface rather than a Memo, so the same function can drive both the pane and the
    // reference.
    std::function<void(ResultList&)> steps;
};

const PaneCase kPaneCases[] = {
    {.name = "lone CR and LF become CR LF",
     .steps = [](ResultList& l) { l.setText("a\rb\nc\r\nd"); }},
    {.name = "final break adds no line",
     .steps = [](ResultList& l) { l.setText("one\r\ntwo\r\n"); }},
    {.name = "append after non-ASCII lines",
     .steps =
         [](ResultList& l) {
             // The first line is 16 characters but 18 bytes, the second 3 characters but 9 bytes.
             // An append placed by bytes would miss the end of the text.
             l.setText("Bäckerei München\nカフェ\n");
             l.append("x@y.test (http://a.example/)");
         }},
    {.name = "replace a line after non-ASCII lines",
     .steps =
         [](ResultList& l) {
             // The first line is 7 characters in 11 bytes, and the emoji is one character in 4
             // bytes.
             l.setText("Ünïcödé\n😀 wide\nplain\nlast");
             l.replaceLine(2, "\"plain");
             l.replaceLine(0, "\"Ü");
         }},
    {.name = "replace past the end changes nothing",
     .steps =
         [](ResultList& l) {
             // Two lines, so the valid indexes are 0 and 1; index 5 must neither add lines nor
             // touch the last one.
             l.setText("a\nb");
             l.replaceLine(5, "x");
         }},
    {.name = "clear",
     .steps =
         [](ResultList& l) {
             l.setText("ä\nb\n");
             l.clear();
             l.append("after");
         }},
    {.name = "blank line in the middle", .steps = [](ResultList& l) { l.setText("a\n\nb\n"); }},
};

// Edits a user makes in the pane, straight on its buffer: where a CR and an LF meet or part,
// or a U+2029 comes in, GTK's own lines are no longer the line rules' lines. The reference
// takes the same edit on its text, at the same characters.
struct BufferEdit {
    const char* name;
    const char* before;
    int at;  // character offset
    // Characters removed from at onwards, before the insert goes in at the same place; 0 makes it
    // a pure insertion.
    int erase;
    const char* insert;
};

const BufferEdit kBufferEdits[] = {
    {.name = "LF typed after a lone CR", .before = "a\rb\r\n", .at = 2, .erase = 0, .insert = "\n"},
    {.name = "text and CR typed before an LF",
     .before = "a\nb",
     .at = 1,
     .erase = 0,
     .insert = "x\r"},
    {.name = "text typed between CR and LF",
     .before = "a\r\nb",
     .at = 2,
     .erase = 0,
     .insert = "Z"},
    {.name = "text between CR and LF deleted",
     .before = "a\rX\nb",
     .at = 2,
     .erase = 1,
     .insert = ""},
    {.name = "LF of a CR LF deleted", .before = "a\r\nb\r\n", .at = 2, .erase = 1, .insert = ""},
    {.name = "CR of a CR LF deleted", .before = "a\r\nb\r\n", .at = 1, .erase = 1, .insert = ""},
    {.name = "paragraph separator pasted",
     .before = "a\r\nb\r\n",
     .at = 1,
     .erase = 0,
     .insert = "x\xE2\x80\xA9y"},
    {.name = "CR LF typed in the middle",
     .before = "ab\r\n",
     .at = 1,
     .erase = 0,
     .insert = "\r\n"},
    {.name = "line joined", .before = "a\r\nb\r\nc", .at = 1, .erase = 2, .insert = ""},
    {.name = "separator pasted between lines of other letters",
     .before = "\xC3\xA4\xC3\xB6\r\n\xE2\x82\xAC\r\n\xC3\xBC",
     .at = 4,
     .erase = 0,
     .insert = "\xE2\x80\xA9"},
};

TEST(MemoTest, KeepsTheLineRulesThroughEditsThatGtkSplitsOtherwise) {
    for (const auto& c : kBufferEdits) {
        SCOPED_TRACE(c.name);
        Memo pane("URL list", true);
        // Pasted as it is: setText would make every break a CR LF.
        auto buffer = pane.view().get_buffer();
        buffer->set_text(c.before);
        auto at = buffer->get_iter_at_offset(c.at);
        at = buffer->erase(at, buffer->get_iter_at_offset(c.at + c.erase));
        buffer->insert(at, c.insert);

        std::string raw = c.before;
        const auto byteAt = [&](int chars) {
            return static_cast<std::size_t>(g_utf8_offset_to_pointer(c.before, chars) - c.before);
        };
        raw.replace(byteAt(c.at), byteAt(c.at + c.erase) - byteAt(c.at), c.insert);
        MemoryLines reference;
        reference.setText(raw);
        EXPECT_BYTES_EQ(reference.text(), pane.text());
        EXPECT_EQ(reference.lineCount(), pane.lineCount());
        for (int i = -1; i <= reference.lineCount(); ++i)
            EXPECT_EQ(reference.line(i), pane.line(i)) << "line " << i;
        EXPECT_EQ(reference.find("b"), pane.find("b"));
        // Edits by the program after it still follow the rules.
        pane.replaceLine(0, "first");
        reference.replaceLine(0, "first");
        pane.append("last");
        reference.append("last");
        EXPECT_BYTES_EQ(reference.text(), pane.text());
        EXPECT_EQ(reference.lineCount(), pane.lineCount());
        EXPECT_EQ(reference.find("LAST"), pane.find("LAST"));
        // Replaced whole, the pane is as any other.
        pane.setText("x\ny\n");
        EXPECT_EQ(2, pane.lineCount());
        EXPECT_EQ("y", pane.line(1));
    }
}

// Here the changes come through the pane's own methods, unlike the buffer edits above. Pane and
// reference both start empty and take the same steps, so a difference comes from how the pane maps
// lines onto its buffer.
TEST(MemoTest, FollowsTheLineRulesOverItsBuffer) {
    for (const auto& c : kPaneCases) {
        SCOPED_TRACE(c.name);
        Memo pane("Result list", false);
        MemoryLines reference;
        c.steps(pane);
        c.steps(reference);
        EXPECT_BYTES_EQ(reference.text(), pane.text());
        EXPECT_EQ(reference.lineCount(), pane.lineCount());
        for (int i = -1; i <= reference.lineCount(); ++i)
            EXPECT_EQ(reference.line(i), pane.line(i));
        // What the pane shows is what it holds.
        auto buffer = pane.view().get_buffer();
        // The buffer may hold other breaks than text() returns, so its content is brought to CR LF
        // before the comparison. This catches a pane that answers from a copy while showing
        // something else.
        EXPECT_BYTES_EQ(reference.text(),
                        toCrLf(buffer->get_text(buffer->begin(), buffer->end()).raw()));
    }
}

TEST(MemoTest, ReadsAtMost4096CharactersOfALineAndFindsWithoutRegardToCase) {
    Memo pane("URL list", true);
    std::string longLine;
    for (int i = 0; i < 5000; ++i) longLine += "ä";
    pane.setText("first\r\n" + longLine + "\r\nInfo@Example.TEST (http://a.example/)\r\n");
    EXPECT_EQ(std::string(longLine, 0, 2 * 4096), pane.line(1));
    EXPECT_EQ(2, pane.find("info@example.test (HTTP://A.EXAMPLE/)"));
    EXPECT_EQ(-1, pane.find("first "));
    // The same once GTK's lines and the rules' differ.
    auto buffer = pane.view().get_buffer();
    buffer->insert(buffer->get_iter_at_offset(1), "\xE2\x80\xA9");
    EXPECT_EQ(std::string(longLine, 0, 2 * 4096), pane.line(1));
    EXPECT_EQ(2, pane.find("info@example.test (HTTP://A.EXAMPLE/)"));
}

TEST(MemoTest, FindSeesWhatTheUserChangedSinceTheLastSearch) {
    Memo pane("Result list", false);
    pane.append("a@b.test (http://a.example/)");
    pane.append("c@d.test (http://c.example/)");
    // Searching before the edit matters: whatever the pane might keep from this search is out of
    // date after the insert below.
    EXPECT_EQ(1, pane.find("C@D.TEST (http://c.example/)"));
    auto buffer = pane.view().get_buffer();
    buffer->insert(buffer->begin(), "x");
    EXPECT_EQ(-1, pane.find("a@b.test (http://a.example/)"));
    EXPECT_EQ(0, pane.find("XA@B.TEST (http://a.example/)"));
}

TEST(MemoTest, TakesTextThatIsNotUtf8WithoutLosingTheRest) {
    Memo pane("Result list", false);
    // The byte FF cannot occur in UTF-8, and GTK text buffers take UTF-8 alone, so the pane has to
    // deal with it before inserting.
    pane.append("bad \xFF byte");
    pane.append("next");
    EXPECT_EQ(2, pane.lineCount());
    EXPECT_EQ("next", pane.line(1));
    // Position 0 means the line starts with the text before the bad byte. What stands in place of
    // that byte is left open.
    EXPECT_EQ(0u, pane.line(0).find("bad "));
}

// Valid indexes run from 0 to kPanelCount - 1. Writing outside them is dropped and reading there
// gives an empty string, so callers need no range check of their own.
TEST(StatusBarTest, KeepsFourPanelsAndIgnoresOthers) {
    StatusBar bar;
    for (int i = 0; i < kPanelCount; ++i) EXPECT_EQ("", bar.panel(i));
    bar.setPanel(0, "#1");
    bar.setPanel(3, "http://www.nuvra.example/");
    bar.setPanel(kPanelCount, "lost");
    bar.setPanel(-1, "lost");
    EXPECT_EQ("#1", bar.panel(0));
    // Still empty, so neither the neighbours' texts nor the two dropped ones ended up here.
    EXPECT_EQ("", bar.panel(1));
    EXPECT_EQ("http://www.nuvra.example/", bar.panel(3));
    EXPECT_EQ("", bar.panel(kPanelCount));
}

// Presses the actual button instead of emitting the response, so the test also covers that the
// button exists and is wired to it.
void clickResponse(Gtk::Dialog& dialog, Gtk::ResponseType response) {
    auto* button = dynamic_cast<Gtk::Button*>(dialog.get_widget_for_response(response));
    // A failed assertion leaves just this helper; the caller carries on after it.
    ASSERT_NE(nullptr, button);
    click(*button);
}

TEST(DialogMessageBoxTest, ShowsAModalBoxCaptionedNuvraUntilOkIsPressed) {
    struct Case {
        Gtk::MessageType type;
        const char* text;
        const char* shown;
    };
    // The shown text uses LF for each kind of break: in the second case "y\rz\r\nw" becomes
    // "y\nz\nw", so a CR LF gives one new line and not two.
    const Case cases[] = {
        {.type = Gtk::MessageType::INFO,
         .text = "Process complete: 3 emails found",
         .shown = "Process complete: 3 emails found"},
        {.type = Gtk::MessageType::INFO,
         .text = "Exception class name = X\nException message = y\rz\r\nw",
         .shown = "Exception class name = X\nException message = y\nz\nw"},
        {.type = Gtk::MessageType::ERROR, .text = "No such folder.", .shown = "No such folder."},
    };
    Gtk::Window parent;
    parent.set_visible(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DialogMessageBox box(c.type);
        box.setParent(&parent);
        // Made anew for each case, so every box starts with an empty queue and a full 10 s.
        Answers answers;
        // Must be queued before show(), which blocks. Capturing by reference works because the
        // action runs while show() is still on the stack, with c and parent alive.
        answers.when<Gtk::MessageDialog>([&](Gtk::MessageDialog& dialog) {
            EXPECT_EQ("Nuvra", dialog.get_title());
            EXPECT_TRUE(dialog.get_modal());
            EXPECT_EQ(&parent, dialog.get_transient_for());
            EXPECT_EQ(c.shown, dialog.property_text().get_value().raw());
            EXPECT_EQ(c.type, dialog.property_message_type().get_value());
            // No button is bound to CANCEL, so the box offers no such choice.
            EXPECT_EQ(nullptr, dialog.get_widget_for_response(Gtk::ResponseType::CANCEL));
            clickResponse(dialog, Gtk::ResponseType::OK);
        });
        box.show(c.text);  // Returns only once OK has been pressed.
        // The step is taken off the queue when its tick returns, which happens before show() can
        // return, so the queue is already empty here.
        EXPECT_TRUE(answers.allGiven());
        EXPECT_TRUE(shownWindows<Gtk::MessageDialog>().empty());
    }
}

// A test queues its answers first and then calls choose(), which blocks while the timer works
// through them in order. The queue and the counters last for the whole test, so the counts add up
// over several calls of choose().
class FileSaveDialogTest : public ::testing::Test {
  protected:
    // Answers the file chooser: checks its settings, then types name into it (or cancels).
    void answerChooser(const std::string& expectedName, std::optional<std::string> name,
                       const std::string& expectedFolder = {}) {
        // The chooser loads its first folder in the background; a folder set before that is
        // lost.
        answers.when<Gtk::FileChooserDialog>(
            [](Gtk::FileChooserDialog& dialog) { return bool(dialog.get_current_folder()); },
            [=, this](Gtk::FileChooserDialog& dialog) {
                // This step and its captures run after answerChooser() has returned, so the
                // strings are captured by copy.
                auto* chooser = &dialog;
                ++choosersSeen;
                EXPECT_EQ("Nuvra", chooser->get_title());
                EXPECT_EQ(Gtk::FileChooser::Action::SAVE, chooser->get_action());
                EXPECT_TRUE(chooser->get_resizable());
                // The name alone, even when choose() was given a full path; the folder part is
                // checked separately below.
                EXPECT_EQ(expectedName, chooser->get_current_name().raw());
                // Left empty when a bare name is proposed, since the test does not fix which
                // folder the chooser then opens in.
                if (!expectedFolder.empty()) {
                    EXPECT_EQ(expectedFolder, chooser->get_current_folder()->get_path());
                }
                auto filters = chooser->get_filters();
                ASSERT_EQ(1u, filters->get_n_items());
                auto filter =
                    std::dynamic_pointer_cast<const Gtk::FileFilter>(filters->get_object(0));
                ASSERT_TRUE(filter);
                EXPECT_EQ("CSV files", filter->get_name());
                // The filter must also be the selected one, not just offered in the list.
                ASSERT_TRUE(chooser->get_filter());
                EXPECT_EQ("CSV files", chooser->get_filter()->get_name());
                // A cancelled chooser leaves the accepting step below in the queue, so cancelling
                // belongs at the end of a test.
                if (!name) {
                    chooser->response(Gtk::ResponseType::CANCEL);
                    return;
                }
                chooser->set_current_folder(Gio::File::create_for_path(dir.path()));
                chooser->set_current_name(*name);
            });
        // The chooser changes folders in the background.
        answers.when<Gtk::FileChooserDialog>(
            [this](Gtk::FileChooserDialog& chooser) {
                // Null while no folder is loaded yet. Accepting before the change has arrived
                // would give a path in the previous folder.
                auto folder = chooser.get_current_folder();
                return folder && folder->get_path() == dir.path();
            },
            [](Gtk::FileChooserDialog& chooser) {
                clickResponse(chooser, Gtk::ResponseType::ACCEPT);
            });
    }

    // Answers the question whether to replace a file that is there.
    void answerReplace(const std::string& expectedFile, bool replace) {
        answers.when<Gtk::MessageDialog>([=, this](Gtk::MessageDialog& dialog) {
            auto* question = &dialog;
            ++questionsSeen;
            // Looks for the file name inside the text, so the wording around it can change freely.
            EXPECT_NE(std::string::npos, question->property_text().get_value().find(expectedFile));
            clickResponse(*question, replace ? Gtk::ResponseType::YES : Gtk::ResponseType::NO);
        });
    }

    TempDir dir;
    FileSaveDialog dialog;
    // Declared after dialog and dir, so it is destroyed before them and its timer stops while both
    // still exist.
    Answers answers;
    int choosersSeen = 0;
    int questionsSeen = 0;
};

TEST_F(FileSaveDialogTest, ProposesTheNameAndAddsCsvToANameTypedWithoutOne) {
    answerChooser("nuvra.csv", "results");
    // "results" was typed, and the returned path carries the added ending and the chooser's
    // folder.
    EXPECT_EQ(dir.file("results.csv"), dialog.choose("nuvra.csv"));

    // A later save proposes the whole path chosen before.
    answerChooser("results.csv", "results.csv", dir.path());
    // The first choice created no file, so no question about replacing comes up and none is
    // queued. The name already ends in .csv and gets no second ending.
    EXPECT_EQ(dir.file("results.csv"), dialog.choose(dir.file("results.csv")));
    EXPECT_EQ(2, choosersSeen);

    answerChooser("nuvra.csv", std::nullopt);
    // Cancelling gives no value, which a caller can tell apart from a chosen path.
    EXPECT_EQ(std::nullopt, dialog.choose("nuvra.csv"));

    // A save leaves no trace in the desktop's list of recent files.
    EXPECT_FALSE(Gtk::Settings::get_default()->property_gtk_recent_files_enabled().get_value());
}

TEST_F(FileSaveDialogTest, AsksBeforeReplacingTheFileThatWouldBeWritten) {
    std::ofstream(dir.file("old.csv")) << "kept";
    // "old" becomes old.csv, which is there: declined, the chooser comes back with the name
    // as typed; accepted the second time.
    answerChooser("nuvra.csv", "old");
    answerReplace("old.csv", false);
    // The second round expects "old", neither the first proposal "nuvra.csv" nor the completed
    // "old.csv".
    answerChooser("old", "old");
    answerReplace("old.csv", true);
    EXPECT_EQ(dir.file("old.csv"), dialog.choose("nuvra.csv"));
    EXPECT_EQ(2, choosersSeen);
    EXPECT_EQ(2, questionsSeen);
    EXPECT_EQ("kept", readFile(dir.file("old.csv")));  // Choosing writes nothing.

    // A new name asks nothing.
    answerChooser("nuvra.csv", "new");
    EXPECT_EQ(dir.file("new.csv"), dialog.choose("nuvra.csv"));
    // Still 2 from the calls before: the count did not rise for new.csv, which does not exist.
    EXPECT_EQ(2, questionsSeen);
}

TEST(BuiltInPagesTest, AnswersTheMakersSiteOnly) {
    struct Case {
        const char* url;
        const char* holds;  // nullptr: not ours
    };
    const Case cases[] = {
        {.url = "http://www.nuvra.example/nuvra.php", .holds = "<h1>Nuvra</h1>"},
        {.url = "http://www.nuvra.example/nuvrahelp.php", .holds = "<h1>Nuvra help</h1>"},
        {.url = "https://WWW.NUVRA.EXAMPLE/nuvrahelp.php?x=1", .holds = "<h1>Nuvra help</h1>"},
        {.url = "http://www.branchenbuch.nuvra.example/bayern/m%C3%BCnchen/b%C3%A4ckerei-huber/",
         .holds = "kontakt@baeckerei-huber.test"},
        {.url = "http://www.branchenbuch.nuvra.example/bayern/m%c3%bcnchen/b%c3%a4ckerei-huber/",
         .holds = "kontakt@baeckerei-huber.test"},
        {.url = "http://architekten.nuvra.example/berlin/10117#architektur;originIndex=0;origin=/x",
         .holds = "Planwerk"},
        {.url = "http://www.studio-nord.nuvra.example", .holds = "Studio Nord"},
        {.url = "http://nuvra.example/", .holds = "No such page"},
        {.url = "http://www.nuvra.example/other.php", .holds = "No such page"},
        {.url = "http://www.example.com/", .holds = nullptr},
        {.url = "http://nuvra.example.com/nuvra.php", .holds = nullptr},
        {.url = "http://evilnuvra.example/nuvra.php", .holds = nullptr},
        {.url = "ftp://www.nuvra.example/nuvra.php", .holds = nullptr},
        {.url = "not an address", .holds = nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto page = builtInPage(c.url);
        if (!c.holds) {
            EXPECT_EQ(std::nullopt, page);
            continue;
        }
        ASSERT_TRUE(page);
        EXPECT_NE(std::string::npos, page->find(c.holds));
        // A demo page stands on a host of its own and can fetch nothing: its style comes
        // with it.
        EXPECT_EQ(std::string::npos, page->find("<link rel=\"stylesheet\""));
        if (std::string_view(c.url).find("nuvra.example/nuvra") == std::string_view::npos) {
            EXPECT_NE(std::string::npos, page->find("<style>\nbody { font-family: sans-serif;"));
        }
    }
}

}  // namespace
}  // namespace nuvra
