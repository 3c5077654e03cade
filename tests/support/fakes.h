#pragma once

// Fakes of the engine's host interfaces, for runs of the real engine without the window.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/browser.h"
#include "engine/host.h"

namespace nuvra::test {

class RecordingMessages : public MessageBox {
  public:
    void show(std::string_view text) override {
        shown.emplace_back(text);
        if (onShow) onShow(shown.back());
    }
    std::vector<std::string> shown;
    std::function<void(const std::string&)> onShow;
};

// The status bar. A run writes the line it begins into the line-number panel as "#N":
// `onLine` hears each.
class Panels : public StatusPanels {
  public:
    void setPanel(int index, std::string_view text) override;
    std::string panel(int index) const override { return panels.at(index); }
    std::array<std::string, kPanelCount> panels;
    std::function<void(int line)> onLine;
};

// "List errors", checked or not.
class Check : public Option {
  public:
    explicit Check(bool on) : on_(on) {}
    bool checked() const override { return on_; }

  private:
    bool on_;
};

// Counts the calls and sends the browser, when there is one, to `address`; `onHome` hears
// each call first.
class Homing : public Home {
  public:
    Homing() = default;
    Homing(Browser& browser, std::string address)
        : browser_(&browser), address_(std::move(address)) {}
    void goHome() override {
        ++calls;
        if (onHome) onHome();
        if (browser_) browser_->navigate(address_);
    }
    std::function<void()> onHome;
    int calls = 0;

  private:
    Browser* browser_ = nullptr;
    std::string address_;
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
