#pragma once

// The small interfaces through which the engine sees the window. The window implements them
// over its widgets; the tests fake them.

#include <chrono>
#include <string>
#include <string_view>

namespace nuvra {

// Reading a line by index gives at most this many characters.
inline constexpr std::size_t kMaxLineChars = 4096;

// A pane of text lines. The count leaves out an empty last line after a final line break.
class LineSource {
  public:
    virtual ~LineSource() = default;
    virtual int lineCount() const = 0;
    // At most kMaxLineChars characters; empty text for an index past the last line.
    virtual std::string line(int index) const = 0;
};

// The URL list: only read by the engine.
using UrlList = LineSource;

// The result list.
class ResultList : public LineSource {
  public:
    virtual void replaceLine(int index, std::string_view text) = 0;
    // Adds the line followed by CR LF at the end of the text.
    virtual void append(std::string_view line) = 0;
    // The index of the first line equal to text without regard to case (the user's locale),
    // comparing text with the first kMaxLineChars characters of each line; -1 for none.
    virtual int find(std::string_view text) const = 0;
    virtual void clear() = 0;
    // The whole text, with CR LF line ends.
    virtual std::string text() const = 0;
    // Turns every lone CR or LF into CR LF first.
    virtual void setText(std::string_view text) = 0;
};

// The panels of the status bar, by what a run shows in them.
inline constexpr int kLineNumberPanel = 0;
inline constexpr int kResultCountPanel = 1;
// The last address found; updatecount ("Empty em@ils") writes the count here as well.
inline constexpr int kLastAddressPanel = 2;
inline constexpr int kLoadingUrlPanel = 3;
inline constexpr int kPanelCount = 4;

// The four panels of the status bar.
class StatusPanels {
  public:
    virtual ~StatusPanels() = default;
    virtual void setPanel(int index, std::string_view text) = 0;
    virtual std::string panel(int index) const = 0;
};

// The "List errors" check box.
class Option {
  public:
    virtual ~Option() = default;
    virtual bool checked() const = 0;
};

// A modal box with one OK button; returns when the user dismissed it.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void show(std::string_view text) = 0;
};

// The user-interface event loop, seen from a wait.
class EventPump {
  public:
    virtual ~EventPump() = default;
    // Handles the pending events and returns without waiting for new ones.
    virtual void processPending() = 0;
    // Handles the next event, waiting for one for at most `limit`.
    virtual void waitForEvent(std::chrono::milliseconds limit) = 0;
};

// A blocking sleep of the user-interface thread.
class Pause {
  public:
    virtual ~Pause() = default;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// Sends the embedded browser to the home page.
class Home {
  public:
    virtual ~Home() = default;
    virtual void goHome() = 0;
};

// Told of a run's moments, for what the window shows beside the status panels.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // The line at index (0-based) of lines is about to be read.
    virtual void lineStarted(int index, int lines) = 0;
    // The run is over and its completion message is about to be shown.
    virtual void finished(std::string_view message) = 0;
};

}  // namespace nuvra
