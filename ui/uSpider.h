#pragma once

// The main window `Form1` of class TForm1: its components, their layout and initial content,
// and the handlers of its commands.

#include <giomm/simpleactiongroup.h>
#include <gtkmm/application.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/fixed.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "browser/web_browser.h"
#include "engine/glib_host.h"
#include "engine/harvest.h"
#include "results/export.h"
#include "ui/file_save_dialog.h"
#include "ui/widgets.h"

namespace nuvra {

// Where the window's message box and save dialog come from: its own unless given, as tests
// give theirs to answer them.
struct FormServices {
    MessageBox* messages = nullptr;
    SaveDialog* dialog = nullptr;
};

inline constexpr const char* kReadOnlyNotice = "This memo is read-only!";

class TForm1 : public Gtk::Window, public Home, private RunObserver {
  public:
    static constexpr int kClientWidth = 794;
    static constexpr int kClientHeight = 572;
    static constexpr int kBrowserWidth = 768;
    static constexpr int kBrowserHeight = 289;

    explicit TForm1(FormServices services = {});
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void FormCreate();
    // "Process URLs".
    void ToolButton1Click();
    // "Stop URLs".
    void ToolButton2Click();
    // "Save em@ils".
    void ToolButton4Click();
    // "Empty em@ils".
    void ToolButton5Click();
    // "Help".
    void ToolButton7Click();
    void Memo2Click();

    void goHome() override;
    void updatecount();

    // The area inside the title bar that holds every component.
    Gtk::Fixed& clientArea() { return client_; }
    // The message box every handler of the window shows its messages in.
    MessageBox& messages() { return *messages_; }
    // Runs in progress, nested ones included.
    int activeRuns() const { return harvest_.activeRuns(); }
    // The line under the title: a run's progress, empty otherwise.
    std::string subtitle() const { return subtitle_.get_text(); }
    // The notification of a run's end sent while the window was not active.
    static constexpr const char* kRunNotification = "run-complete";

    // First, so that it can go home before the other components are made.
    WebBrowser wb;
    Gtk::Fixed ToolBar1;
    Gtk::Button ToolButton1;
    Gtk::Button ToolButton2;
    Gtk::Box ToolButton3;  // Separator: a gap.
    Gtk::Button ToolButton7;
    Gtk::Box ToolButton8;  // Separator: a gap.
    Gtk::Button ToolButton4;
    Gtk::Button ToolButton5;
    Gtk::Box ToolButton6;  // Separator: a gap.
    Gtk::CheckButton cbListErrors;
    // "Contact pages": a line whose page gives no address goes on to the contact pages it
    // links.
    Gtk::CheckButton cbContactPages;
    Memo Memo1;
    Memo Memo2;
    StatusBar sb;
    FileSaveDialog sd;

  private:
    void layOut();
    void connectHandlers();
    // Every command as an action of the group "win", reached by its keys.
    void addCommands();
    void showShortcuts();
    void lineStarted(int index, int lines) override;
    void finished(std::string_view message) override;
    // The title alone again, and Escape no longer ours, once no run is left.
    void afterRun();
    bool onCloseRequest();
    // Ends the program after a close request that came during a run, once no run is left.
    void closeIfPending();
    // Tab and Shift+Tab go round the browser, the URL list, the result list, "List errors"
    // and "Contact pages".
    bool onKeyPressed(guint keyval, guint keycode, Gdk::ModifierType state);
    void moveFocus(bool forward);

    Gtk::HeaderBar titleBar_;
    Gtk::Box titleBox_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_{"Nuvra"};
    Gtk::Label subtitle_;
    Gtk::Fixed client_;
    // The client area and the browser keep their sizes whatever their content asks for.
    // Declared after what they hold, so they let go of it first.
    FixedSizeBox browserBox_{kBrowserWidth, kBrowserHeight};
    FixedSizeBox clientBox_{kClientWidth, kClientHeight};
    std::vector<Gtk::Widget*> focusChain_;
    Glib::RefPtr<Gtk::GestureClick> memo2Clicks_;
    Glib::RefPtr<Gtk::EventControllerKey> keys_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gio::SimpleAction> stopAction_;
    Glib::RefPtr<Gtk::ShortcutController> commandKeys_;
    std::unique_ptr<Gtk::Window> shortcuts_;
    // The application the window added its action for the notification to.
    Glib::RefPtr<Gtk::Application> notifyingApp_;
    // When each run in progress, innermost last, began its first line.
    std::vector<Clock::TimePoint> runStarts_;

    DialogMessageBox ownMessages_;
    MessageBox* messages_;
    SaveDialog* dialog_;
    CheckOption listErrors_;
    CheckOption contactPages_;
    GlibEventPump pump_;
    ThreadPause pause_;
    SteadyClock clock_;
    Harvest harvest_;
    ResultExport export_;

    bool closePending_ = false;
    std::vector<sigc::connection> connections_;
    sigc::connection memo2Pending_;
};

}  // namespace nuvra
