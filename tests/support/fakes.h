#pragma once

// Fakes of the engine's host interfaces, for runs of the real engine without the window.

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/browser.h"
#include "engine/host.h"
#include "results/save_dialog.h"

namespace nuvra::test {

// What the fakes were asked, in order, for tests of the order of operations. A fake given
// one adds its entries to it.
struct CallLog {
    std::vector<std::string> entries;
    void add(std::string entry) { entries.push_back(std::move(entry)); }
};

// Logs "message TEXT".
class RecordingMessages : public MessageBox {
  public:
    void show(std::string_view text) override {
        shown.emplace_back(text);
        if (log) log->add("message " + shown.back());
        if (onShow) onShow(shown.back());
    }
    std::vector<std::string> shown;
    std::function<void(const std::string&)> onShow;
    CallLog* log = nullptr;
};

// The status bar. A run writes the line it begins into the line-number panel as "#N":
// `onLine` hears each. Logs "panelN TEXT".
class Panels : public StatusPanels {
  public:
    void setPanel(int index, std::string_view text) override;
    std::string panel(int index) const override { return panels.at(index); }
    std::array<std::string, kPanelCount> panels;
    std::function<void(int line)> onLine;
    CallLog* log = nullptr;
};

// "List errors", checked or not.
class Check : public Option {
  public:
    explicit Check(bool on = false) : on(on) {}
    bool checked() const override { return on; }
    bool on;
};

// Counts the calls and sends the browser, when there is one, to `address`; `onHome` hears
// each call first. Logs "home".
class Homing : public Home {
  public:
    Homing() = default;
    Homing(Browser& browser, std::string address)
        : browser_(&browser), address_(std::move(address)) {}
    void goHome() override {
        ++calls;
        if (log) log->add("home");
        if (onHome) onHome();
        if (browser_) browser_->navigate(address_);
    }
    std::function<void()> onHome;
    int calls = 0;
    CallLog* log = nullptr;

  private:
    Browser* browser_ = nullptr;
    std::string address_;
};

// The save dialog: answers each choice with the next prepared answer, or the last one when
// they run out; with none, it is cancelled.
class AnsweringDialog : public SaveDialog {
  public:
    std::optional<std::string> choose(const std::string& initialPath) override {
        proposed.push_back(initialPath);
        if (answers.empty()) return std::nullopt;
        return answers.at(std::min(proposed.size(), answers.size()) - 1);
    }
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> proposed;
};

// Runs `factor` times as fast as the steady clock: faster, so that the page bound passes
// quickly; or slower, so that a page on a slow machine gets to what is tested before it.
class FastClock : public Clock {
  public:
    explicit FastClock(double factor);
    TimePoint now() const override;

  private:
    TimePoint start_;
    double factor_;
};

}  // namespace nuvra::test
