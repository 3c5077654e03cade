#pragma once

// The engine's interfaces over GTK widgets: the two text panes, the status bar, the
// "List errors" check box and the message box.

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host.h"
#include "engine/text_lines.h"

namespace nuvra {

// A multi-line text pane with both scroll bars and no wrapping. Its lines follow the
// engine's line rules; the text lives in the view's buffer and nowhere else, and a line is
// reached through the buffer's own index of lines, or through one of the rules' own where
// the two differ.
class Memo : public TextLines {
  public:
    Memo(const char* accessibleName, bool editable);
    ~Memo() override;
    Memo(const Memo&) = delete;
    Memo& operator=(const Memo&) = delete;

    // The outer widget, to place in a window.
    Gtk::ScrolledWindow& widget() { return scroller_; }
    Gtk::TextView& view() { return view_; }

  protected:
    int storedLineCount() const override;
    std::string storedLine(int index, std::size_t maxChars) const override;
    void replaceStoredLine(int index, std::string_view with) override;
    bool endsWithBreak() const override;
    void appendStored(std::string_view text) override;
    std::string storedText() const override;
    void replaceStoredText(std::string_view text) override;
    std::uint64_t changes() const override { return changes_; }

  private:
    // One line of the line rules, as character offsets into the buffer: [begin, end) without
    // its break.
    struct CharSpan {
        int begin = 0;
        int end = 0;
    };
    // The line rules' lines over the buffer as it is now, read once after each change.
    const std::vector<CharSpan>& ruleLines() const;
    // Adds the lines from the character offset `from`, where a line begins, to the end.
    void splitFrom(int from) const;

    void noteInsert(const Gtk::TextBuffer::iterator& at, const Glib::ustring& text);
    void noteErase(const Gtk::TextBuffer::iterator& begin, const Gtk::TextBuffer::iterator& end);

    Gtk::ScrolledWindow scroller_;
    Gtk::TextView view_;
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
    std::uint64_t changes_ = 0;
    // GTK's lines are the engine's until an edit makes them differ: GTK also ends a line at
    // U+2029, and where a CR and an LF come to meet, or are parted, by an edit it sees one
    // break too many or too few. Lines are then read from the whole text, as the engine's
    // rules split it, until the text is replaced whole. The split is kept until the next
    // change, so that reading every line of a long list stays linear.
    bool linesDiffer_ = false;
    mutable std::vector<CharSpan> ruleLines_;
    mutable std::uint64_t splitAt_ = 0;
    mutable bool split_ = false;
    std::vector<sigc::connection> connections_;
};

// The status bar: four framed panels of fixed widths.
class StatusBar : public StatusPanels {
  public:
    static constexpr std::array<int, kPanelCount> kPanelWidths{50, 50, 200, 500};

    StatusBar();
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    Gtk::Widget& widget() { return box_; }
    Gtk::Frame& frame(int index) { return frames_.at(static_cast<std::size_t>(index)); }

    // An index outside 0..3 is ignored on writing and reads as empty.
    void setPanel(int index, std::string_view text) override;
    std::string panel(int index) const override;

  private:
    Gtk::Box box_;
    std::array<Gtk::Frame, kPanelCount> frames_;
    std::array<Gtk::Label, kPanelCount> labels_;
};

// Holds one child at a size of its own, whatever the child asks for. A window that cannot be
// resized takes the natural size of what it holds: a long address in the status bar grew it.
class FixedSizeBox : public Gtk::Widget {
  public:
    FixedSizeBox(int width, int height);
    ~FixedSizeBox() override;
    FixedSizeBox(const FixedSizeBox&) = delete;
    FixedSizeBox& operator=(const FixedSizeBox&) = delete;

    void setChild(Gtk::Widget& child);

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

  private:
    int width_;
    int height_;
    Gtk::Widget* child_ = nullptr;
};

// "List errors".
class CheckOption : public Option {
  public:
    explicit CheckOption(Gtk::CheckButton& box) : box_(box) {}
    bool checked() const override { return box_.get_active(); }

  private:
    Gtk::CheckButton& box_;
};

// Shows the dialog and handles events until it is hidden, which a response does. Returns the
// response; ResponseType::NONE when the dialog was hidden without one.
int runModal(Gtk::Dialog& dialog);

// The message box: a modal dialog with one OK button, captioned with the application name.
class DialogMessageBox : public MessageBox {
  public:
    explicit DialogMessageBox(Gtk::MessageType type = Gtk::MessageType::INFO) : type_(type) {}
    void setParent(Gtk::Window* parent) { parent_ = parent; }
    void show(std::string_view text) override;

  private:
    Gtk::MessageType type_;
    Gtk::Window* parent_ = nullptr;
};

// Texts shown in a label: every CR LF, lone CR or lone LF becomes one LF, and bytes that are
// not UTF-8 are replaced, since GTK refuses such text whole.
std::string displayText(std::string_view text);

}  // namespace nuvra
