#include "ui/uSpider.h"

#include <gdk/gdkkeysyms.h>
#include <giomm/notification.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include "engine/run_progress.h"
#include "ui/builtin_pages.h"
#include "ui/commands.h"

namespace nuvra {
namespace {

struct Item {
    Gtk::Widget& widget;
    int left;
    int width;
};

constexpr int kToolBarHeight = 23;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 21;

// The window's font, for every component but the status bar, which keeps the desktop's own
// (the font GTK's tooltips use). The other rules let the tool bar keep its small sizes: the
// usual stand-ins for Tahoma are wider, and their condensed faces fit the captions into the
// 73-pixel buttons (a font that has none keeps its width and is cut at the end).
constexpr const char* kStyle = R"css(
.nuvra-font { font-family: Tahoma, sans-serif; font-size: 8pt; }
.nuvra-toolbar button { min-height: 0; min-width: 0; padding: 0; margin: 0; }
.nuvra-toolbar button label { font-stretch: condensed; }
.nuvra-toolbar checkbutton { min-height: 0; padding: 0 2px; margin: 0; }
.nuvra-toolbar check { min-height: 12px; min-width: 12px; margin: 0 4px 0 0; }
.nuvra-toolbar checkbutton.nuvra-narrow label { font-stretch: condensed; }
.statusbar frame { padding: 0; margin: 0; }
.statusbar frame > label { padding: 0 3px; margin: 0; min-height: 0; }
)css";

void addStyleOnce(const Glib::RefPtr<Gdk::Display>& display) {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    if (provider || !display) return;
    provider = Gtk::CssProvider::create();
    provider->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_display(display, provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

bool holdsFocus(Gtk::Widget& widget, Gtk::Widget* focus) {
    return focus && (focus == &widget || focus->is_ancestor(widget));
}

}  // namespace

TForm1::TForm1(FormServices services)
    : ToolButton1("Process URLs"),
      ToolButton2("Stop URLs"),
      ToolButton7("Help"),
      ToolButton4("Save em@ils"),
      ToolButton5("Empty em@ils"),
      cbListErrors("List errors"),
      cbContactPages("Contact pages"),
      Memo1("URL list", true),
      Memo2("Result list", false),
      messages_(services.messages ? services.messages : &ownMessages_),
      dialog_(services.dialog ? services.dialog : &sd),
      listErrors_(cbListErrors),
      contactPages_(cbContactPages),
      harvest_(HarvestHost{Memo1, Memo2, sb, listErrors_, *messages_, pump_, pause_, clock_, wb,
                           *this, &contactPages_}),
      export_(Memo2, sb, *messages_, *this, *dialog_) {
    // The home page first: its web process takes longer to start than the rest of the window
    // takes to build and show, and starts meanwhile.
    wb.setBuiltInPages(&builtInPage);
    FormCreate();
    ownMessages_.setParent(this);
    sd.setParent(this);
    layOut();
    connectHandlers();
    addCommands();
    harvest_.setObserver(this);
    Memo1.setText(joinLines(initialUrlLines()));
}

TForm1::~TForm1() {
    for (auto& c : connections_) c.disconnect();
    memo2Pending_.disconnect();
    if (notifyingApp_) notifyingApp_->remove_action("show-window");
}

void TForm1::layOut() {
    addStyleOnce(get_display());
    set_title("Nuvra");
    set_resizable(false);
    set_hide_on_close(true);
    titleBar_.set_decoration_layout(":close");
    // The title, and under it a run's progress: where the eye goes during a long run.
    title_.add_css_class("title");
    subtitle_.add_css_class("subtitle");
    subtitle_.set_visible(false);
    titleBox_.set_valign(Gtk::Align::CENTER);
    titleBox_.append(title_);
    titleBox_.append(subtitle_);
    titleBar_.set_title_widget(titleBox_);
    set_titlebar(titleBar_);

    client_.set_size_request(kClientWidth, kClientHeight);
    clientBox_.setChild(client_);
    set_child(clientBox_);

    ToolBar1.add_css_class("nuvra-toolbar");
    ToolBar1.add_css_class("nuvra-font");
    ToolBar1.set_size_request(kClientWidth, kToolBarHeight);
    // "Contact pages" takes the rest of the tool bar, beside "List errors".
    const Item items[] = {
        {ToolButton1, 0, kButtonWidth},   {ToolButton2, 73, kButtonWidth},
        {ToolButton3, 146, 159},          {ToolButton7, 305, 32},
        {ToolButton8, 337, 60},           {ToolButton4, 397, kButtonWidth},
        {ToolButton5, 470, kButtonWidth}, {ToolButton6, 543, 73},
        {cbListErrors, 616, 97},          {cbContactPages, 713, kClientWidth - 713},
    };
    for (const auto& item : items) {
        item.widget.set_size_request(item.width, kButtonHeight);
        ToolBar1.put(item.widget, item.left, (kToolBarHeight - kButtonHeight) / 2);
    }
    for (Gtk::Button* b : {&ToolButton1, &ToolButton2, &ToolButton7, &ToolButton4, &ToolButton5}) {
        b->set_focusable(false);
        b->set_focus_on_click(false);
        // A font wider than Tahoma would widen the button and push the others out of place;
        // the caption is cut instead, and shown whole as the tooltip.
        if (auto* caption = dynamic_cast<Gtk::Label*>(b->get_child())) {
            caption->set_ellipsize(Pango::EllipsizeMode::END);
            b->set_tooltip_text(b->get_label());
        }
    }
    // "Contact pages" has the rest of the tool bar, narrower than its caption in most fonts:
    // the caption is cut, and shown whole as the tooltip.
    cbContactPages.add_css_class("nuvra-narrow");
    cbContactPages.set_tooltip_text(cbContactPages.get_label());
    for (auto* child = cbContactPages.get_first_child(); child; child = child->get_next_sibling())
        if (auto* caption = dynamic_cast<Gtk::Label*>(child))
            caption->set_ellipsize(Pango::EllipsizeMode::END);
    client_.put(ToolBar1, 0, 0);

    Memo1.widget().add_css_class("nuvra-font");
    Memo1.widget().set_size_request(380, 201);
    client_.put(Memo1.widget(), 8, 29);
    Memo2.widget().add_css_class("nuvra-font");
    Memo2.widget().set_size_request(380, 201);
    client_.put(Memo2.widget(), 396, 29);

    // A page is shown inside this box and scrolls there, however long or wide it is.
    wb.widget().set_size_request(kBrowserWidth, kBrowserHeight);
    browserBox_.setChild(wb.widget());
    client_.put(browserBox_, 8, 248);

    sb.widget().set_size_request(kClientWidth, 19);
    client_.put(sb.widget(), 0, 553);

    focusChain_ = {&wb.widget(), &Memo1.view(), &Memo2.view(), &cbListErrors, &cbContactPages};
}

void TForm1::connectHandlers() {
    connections_.push_back(
        ToolButton1.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::ToolButton1Click)));
    connections_.push_back(
        ToolButton2.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::ToolButton2Click)));
    connections_.push_back(
        ToolButton4.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::ToolButton4Click)));
    connections_.push_back(
        ToolButton5.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::ToolButton5Click)));
    connections_.push_back(
        ToolButton7.signal_clicked().connect(sigc::mem_fun(*this, &TForm1::ToolButton7Click)));

    // On the text view only: its scroll bars belong to the scrolled window around it. The
    // capture phase sees the press before the view's own gesture claims it; the notice waits
    // until the press is handled, so the view is not left in the middle of a selection.
    memo2Clicks_ = Gtk::GestureClick::create();
    memo2Clicks_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    memo2Clicks_->set_button(GDK_BUTTON_PRIMARY);
    connections_.push_back(memo2Clicks_->signal_pressed().connect([this](int, double, double) {
        if (memo2Pending_.connected()) return;
        memo2Pending_ = Glib::signal_idle().connect([this] {
            Memo2Click();
            return false;
        });
    }));
    Memo2.view().add_controller(memo2Clicks_);

    keys_ = Gtk::EventControllerKey::create();
    keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    connections_.push_back(
        keys_->signal_key_pressed().connect(sigc::mem_fun(*this, &TForm1::onKeyPressed), false));
    add_controller(keys_);

    connections_.push_back(
        signal_close_request().connect(sigc::mem_fun(*this, &TForm1::onCloseRequest), false));
}

void TForm1::addCommands() {
    actions_ = Gio::SimpleActionGroup::create();
    const std::pair<const char*, void (TForm1::*)()> handlers[] = {
        {"process", &TForm1::ToolButton1Click}, {"stop", &TForm1::ToolButton2Click},
        {"save", &TForm1::ToolButton4Click},    {"empty", &TForm1::ToolButton5Click},
        {"help", &TForm1::ToolButton7Click},    {"show-help-overlay", &TForm1::showShortcuts},
    };
    for (const auto& [name, handler] : handlers)
        actions_->add_action(name, sigc::mem_fun(*this, handler));
    actions_->add_action("list-errors",
                         [this] { cbListErrors.set_active(!cbListErrors.get_active()); });
    // As the close button: a run goes on to its end first.
    actions_->add_action("close", [this] { close(); });
    // Escape is a page's or a pane's own key while no run could be stopped.
    stopAction_ = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action("stop"));
    stopAction_->set_enabled(false);
    insert_action_group("win", actions_);
    commandKeys_ = commandKeys();
    add_controller(commandKeys_);
}

void TForm1::showShortcuts() {
    // A new one each time: on X without a window manager, a shortcuts window shown again
    // after it was closed took no keys, not even the Escape that closes it.
    if (!shortcuts_ || !shortcuts_->get_visible()) shortcuts_ = makeShortcutsWindow(*this);
    shortcuts_->present();
}

void TForm1::lineStarted(int index, int lines) {
    if (runStarts_.empty()) return;
    const auto now = clock_.now();
    if (index == 0) runStarts_.back() = now;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - runStarts_.back());
    subtitle_.set_text(progressLine(index, lines, elapsed));
    subtitle_.set_visible(true);
}

void TForm1::finished(std::string_view message) {
    if (runStarts_.size() <= 1) {
        subtitle_.set_text("");
        subtitle_.set_visible(false);
    }
    // Checked before the message box shows: once it does, it is the active window.
    auto app = get_application();
    if (is_active() || !app) return;
    if (!notifyingApp_) {
        notifyingApp_ = app;
        app->add_action("show-window", [this] { present(); });
    }
    auto notification = Gio::Notification::create("Nuvra");
    notification->set_body(std::string(message));
    notification->set_default_action("app.show-window");
    app->send_notification(kRunNotification, notification);
}

void TForm1::afterRun() {
    if (!runStarts_.empty()) runStarts_.pop_back();
    if (!runStarts_.empty()) return;
    stopAction_->set_enabled(false);
    subtitle_.set_text("");
    subtitle_.set_visible(false);
}

void TForm1::FormCreate() {
    goHome();
}

void TForm1::ToolButton1Click() {
    // Also when the run leaves by a failure: the default error report then shows after the
    // window is gone, and the program ends when it is dismissed.
    struct AfterRun {
        TForm1& form;
        ~AfterRun() {
            form.afterRun();
            form.closeIfPending();
        }
    } afterRun{*this};
    runStarts_.push_back(clock_.now());
    stopAction_->set_enabled(true);
    harvest_.run();
}

void TForm1::ToolButton2Click() {
    Harvest::requestStop();
}

void TForm1::ToolButton4Click() {
    export_.save();
}

void TForm1::ToolButton5Click() {
    export_.empty();
}

void TForm1::ToolButton7Click() {
    wb.navigate(kHelpPage);
}

void TForm1::Memo2Click() {
    messages_->show(kReadOnlyNotice);
}

void TForm1::goHome() {
    wb.navigate(kHomePage);
}

void TForm1::updatecount() {
    export_.updatecount();
}

bool TForm1::onCloseRequest() {
    if (harvest_.activeRuns() == 0) return false;
    // The run goes on to its end; the window closes when the last run has returned.
    closePending_ = true;
    return true;
}

void TForm1::closeIfPending() {
    if (!closePending_ || harvest_.activeRuns() != 0) return;
    closePending_ = false;
    set_visible(false);
}

bool TForm1::onKeyPressed(guint keyval, guint, Gdk::ModifierType state) {
    const bool tab =
        keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
    const auto others = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK;
    if (!tab || (state & others) != Gdk::ModifierType{}) return false;
    const bool back = keyval == GDK_KEY_ISO_Left_Tab ||
                      (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType{};
    moveFocus(!back);
    return true;
}

void TForm1::moveFocus(bool forward) {
    const int n = static_cast<int>(focusChain_.size());
    Gtk::Widget* focus = get_focus();
    int current = -1;
    for (int i = 0; i < n; ++i)
        if (holdsFocus(*focusChain_[static_cast<std::size_t>(i)], focus)) current = i;
    for (int step = 1; step <= n; ++step) {
        int next = current < 0 ? (forward ? step - 1 : n - step)
                               : ((current + (forward ? step : -step)) % n + n) % n;
        if (focusChain_[static_cast<std::size_t>(next)]->grab_focus()) return;
    }
}

}  // namespace nuvra
