// The desktop notification at the end of a run that finished while the window was not
// active, received by a stand-in notification service (python3-dbusmock) on this test's own
// session bus. The program runs under a dbus-run-session of its own, so the service's name
// is ours alone.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/glib_ptr.h"
#include "form_fixture.h"

namespace nuvra {
namespace {

using namespace nuvra::test;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

GDBusConnection* sessionBus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

bool nameHasOwner(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

class NotificationTest : public FormTest {
  protected:
    void SetUp() override {
        ASSERT_NE(nullptr, sessionBus()) << "no session bus";
        ASSERT_FALSE(nameHasOwner(kService)) << "another notification service runs on this bus";
        log_ = dir_.file("calls.log");
        service_ = std::make_unique<StartedProgram>(
            std::vector<std::string>{NUVRA_SYSTEM_PYTHON, "-m", "dbusmock", "--template",
                                     "notification_daemon", "-l", log_});
        ASSERT_TRUE(pumpUntil([] { return nameHasOwner(kService); }, 20s))
            << "the stand-in notification service did not start";
        FormTest::SetUp();
        app_ = Gtk::Application::create(NUVRA_APP_ID, Gio::Application::Flags::NON_UNIQUE);
        ASSERT_TRUE(app_->register_application());
        app_->add_window(*form);
        other_.set_title("Other window");
        other_.set_default_size(200, 100);
    }

    void TearDown() override {
        other_.set_visible(false);
        if (form) app_->remove_window(*form);
        FormTest::TearDown();
        service_.reset();
    }

    // Gives the X input focus to the window titled so, as a click on it would.
    void focusWindow(const std::string& title) {
        auto result = runProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$",
                                  "windowfocus", "--sync", "%1"});
        ASSERT_TRUE(result.finished && result.status == 0) << "xdotool: " << result.err;
    }

    // The Notify calls the service received, one line each.
    std::vector<std::string> notifyCalls() {
        std::vector<std::string> calls;
        std::istringstream lines(readFile(log_));
        for (std::string line; std::getline(lines, line);)
            if (line.find(" Notify ") != std::string::npos) calls.push_back(line);
        return calls;
    }

    void runOneLine() {
        form->Memo1.setText("no address here\r\n");
        click(form->ToolButton1);
    }

    TempDir dir_;
    std::string log_;
    std::unique_ptr<StartedProgram> service_;
    Glib::RefPtr<Gtk::Application> app_;
    Gtk::Window other_;
};

TEST_F(NotificationTest, ARunThatEndsBehindOtherWindowsSaysSoAndBringsTheWindowBack) {
    // Active: the message box alone.
    focusWindow("Nuvra");
    ASSERT_TRUE(pumpUntil([&] { return form->is_active(); }, 5s));
    runOneLine();
    EXPECT_EQ(std::vector<std::string>{"Process complete: 0 emails found"}, messages.shown);

    // Behind another window: the message box as before, and the notification.
    other_.set_visible(true);
    focusWindow("Other window");
    ASSERT_TRUE(pumpUntil([&] { return !form->is_active(); }, 5s));
    messages.shown.clear();
    runOneLine();
    EXPECT_EQ(std::vector<std::string>{"Process complete: 0 emails found"}, messages.shown);
    ASSERT_TRUE(pumpUntil([&] { return !notifyCalls().empty(); }, 10s)) << readFile(log_);
    // The calls reach the service in the order sent: none came of the first run.
    auto calls = notifyCalls();
    ASSERT_EQ(1u, calls.size()) << readFile(log_);
    EXPECT_NE(std::string::npos, calls[0].find("\"Nuvra\" \"Process complete: 0 emails found\""))
        << calls[0];
    EXPECT_FALSE(form->is_active());

    // Clicking the notification: the service reports its default action (the first
    // notification's id is 1), and the window comes to the front.
    GError* error = nullptr;
    GVariant* args[] = {g_variant_new_variant(g_variant_new_uint32(1)),
                        g_variant_new_variant(g_variant_new_string("default"))};
    GVariant* reply = g_dbus_connection_call_sync(
        sessionBus(), kService, kPath, "org.freedesktop.DBus.Mock", "EmitSignal",
        g_variant_new("(sss@av)", kService, "ActionInvoked", "us",
                      g_variant_new_array(G_VARIANT_TYPE_VARIANT, args, 2)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(nullptr, reply) << (error ? error->message : "");
    g_variant_unref(reply);
    EXPECT_TRUE(pumpUntil([&] { return form->is_active(); }, 10s));
}

}  // namespace
}  // namespace nuvra
