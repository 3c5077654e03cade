#include "ui/widgets.h"

#include <glib.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtk/gtk.h>

#include <memory>

#include "common/glib_ptr.h"

namespace nuvra {
namespace {

// GTK refuses text that is not UTF-8 whole; only the bad bytes are replaced.
Glib::ustring validUtf8(std::string_view text) {
    if (text.empty()) return {};
    GChars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return valid.get();
}

// U+2029 PARAGRAPH SEPARATOR, in UTF-8: it ends a line for GTK, not for the line rules.
constexpr char kParagraphSeparator[] = "\xE2\x80\xA9";

gunichar charBefore(Gtk::TextBuffer::iterator at) {
    return at.backward_char() ? at.get_char() : 0;
}

void setAccessibleLabel(Gtk::Widget& widget, const char* name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name, -1);
}

}  // namespace

std::string displayText(std::string_view text) {
    GChars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    std::string crlf = toCrLf(valid.get());
    std::string out;
    out.reserve(crlf.size());
    for (std::size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r') continue;  // Always the first half of a CR LF by now.
        out += crlf[i];
    }
    return out;
}

Memo::Memo(const char* accessibleName, bool editable) {
    view_.set_editable(editable);
    view_.set_cursor_visible(editable);
    view_.set_wrap_mode(Gtk::WrapMode::NONE);
    // Tab leaves the pane, as in every other field of the window.
    view_.set_accepts_tab(false);
    view_.set_monospace(false);
    setAccessibleLabel(view_, accessibleName);
    scroller_.set_policy(Gtk::PolicyType::ALWAYS, Gtk::PolicyType::ALWAYS);
    // Overlay indicators would hide the scroll bars until the pointer comes near.
    scroller_.set_overlay_scrolling(false);
    scroller_.set_has_frame(true);
    scroller_.set_child(view_);

    buffer_ = view_.get_buffer();
    // Before GTK's own handlers, while the buffer still holds the text around the edit.
    connections_.push_back(buffer_->signal_insert().connect(
        [this](Gtk::TextBuffer::iterator& at, const Glib::ustring& text, int) {
            noteInsert(at, text);
        },
        false));
    connections_.push_back(buffer_->signal_erase().connect(
        [this](Gtk::TextBuffer::iterator& begin, Gtk::TextBuffer::iterator& end) {
            noteErase(begin, end);
        },
        false));
    connections_.push_back(buffer_->signal_changed().connect([this] { ++changes_; }));
}

Memo::~Memo() {
    for (auto& connection : connections_) connection.disconnect();
}

void Memo::noteInsert(const Gtk::TextBuffer::iterator& at, const Glib::ustring& text) {
    const std::string& bytes = text.raw();
    if (bytes.empty()) return;
    const gunichar before = charBefore(at);
    const gunichar after = at.get_char();
    if (bytes.find(kParagraphSeparator) != std::string::npos ||
        (before == '\r' && (bytes.front() == '\n' || after == '\n')) ||
        (bytes.back() == '\r' && after == '\n'))
        linesDiffer_ = true;
}

void Memo::noteErase(const Gtk::TextBuffer::iterator& begin, const Gtk::TextBuffer::iterator& end) {
    if (begin.is_start() && end.is_end()) {
        linesDiffer_ = false;
        return;
    }
    const gunichar before = charBefore(begin);
    const gunichar after = end.get_char();
    if ((before == '\r' && (begin.get_char() == '\n' || after == '\n')) ||
        (charBefore(end) == '\r' && after == '\n'))
        linesDiffer_ = true;
}

void Memo::splitFrom(int from) const {
    const std::string raw =
        buffer_->get_text(buffer_->get_iter_at_offset(from), buffer_->end(), true).raw();
    // Characters are counted from one line's start to the next, so the text is walked once.
    std::size_t byte = 0;
    int chars = from;
    auto advance = [&](std::size_t to) {
        chars += static_cast<int>(g_utf8_strlen(raw.data() + byte, static_cast<gssize>(to - byte)));
        byte = to;
        return chars;
    };
    for (const LineSpan& line : Lines(raw)) {
        CharSpan span;
        span.begin = advance(line.begin);
        span.end = advance(line.end);
        ruleLines_.push_back(span);
    }
}

const std::vector<Memo::CharSpan>& Memo::ruleLines() const {
    if (!split_ || splitAt_ != changes_) {
        ruleLines_.clear();
        splitFrom(0);
        splitAt_ = changes_;
        split_ = true;
    }
    return ruleLines_;
}

int Memo::storedLineCount() const {
    if (linesDiffer_) return static_cast<int>(ruleLines().size());
    int count = buffer_->get_line_count();
    // GTK counts the empty line after a final break, and the empty text as one line.
    if (buffer_->end().starts_line()) --count;
    return count;
}

std::string Memo::storedLine(int index, std::size_t maxChars) const {
    if (linesDiffer_) {
        const auto& lines = ruleLines();
        if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return {};
        const CharSpan span = lines[static_cast<std::size_t>(index)];
        const int end = static_cast<std::size_t>(span.end - span.begin) > maxChars
                            ? span.begin + static_cast<int>(maxChars)
                            : span.end;
        return buffer_
            ->get_text(buffer_->get_iter_at_offset(span.begin), buffer_->get_iter_at_offset(end),
                       true)
            .raw();
    }
    auto begin = buffer_->get_iter_at_line(index);
    auto end = begin;
    if (!end.ends_line()) end.forward_to_line_end();
    if (static_cast<std::size_t>(end.get_line_offset()) > maxChars)
        end = buffer_->get_iter_at_line_offset(index, static_cast<int>(maxChars));
    return buffer_->get_text(begin, end, true).raw();
}

void Memo::replaceStoredLine(int index, std::string_view with) {
    Gtk::TextBuffer::iterator begin, end;
    if (linesDiffer_) {
        const auto& lines = ruleLines();
        if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return;
        const CharSpan span = lines[static_cast<std::size_t>(index)];
        begin = buffer_->get_iter_at_offset(span.begin);
        end = buffer_->get_iter_at_offset(span.end);
    } else {
        begin = buffer_->get_iter_at_line(index);
        end = begin;
        if (!end.ends_line()) end.forward_to_line_end();
    }
    auto at = buffer_->erase(begin, end);
    if (!with.empty()) buffer_->insert(at, validUtf8(with));
}

bool Memo::endsWithBreak() const {
    auto last = buffer_->end();
    if (!last.backward_char()) return false;
    return last.get_char() == '\r' || last.get_char() == '\n';
}

void Memo::appendStored(std::string_view text) {
    if (text.empty()) return;
    const bool splitKept = linesDiffer_ && split_ && splitAt_ == changes_;
    const int oldEnd = buffer_->get_char_count();
    const bool endedWithBreak = endsWithBreak();
    auto last = buffer_->end();
    // A CR at the end and an LF at the start become one break: the split is read again.
    const bool breakJoins = last.backward_char() && last.get_char() == '\r' && text.front() == '\n';
    buffer_->insert(buffer_->end(), validUtf8(text));
    if (!splitKept || breakJoins || !linesDiffer_) return;
    // Only the old last line, when it had no break, and what was added are split again: a run
    // appends a line at a time.
    int from = oldEnd;
    if (!endedWithBreak && !ruleLines_.empty()) {
        from = ruleLines_.back().begin;
        ruleLines_.pop_back();
    }
    splitFrom(from);
    splitAt_ = changes_;
}

std::string Memo::storedText() const {
    return buffer_->get_text(buffer_->begin(), buffer_->end(), true).raw();
}

void Memo::replaceStoredText(std::string_view text) {
    buffer_->set_text(validUtf8(text));
}

StatusBar::StatusBar() : box_(Gtk::Orientation::HORIZONTAL, 0) {
    box_.add_css_class("statusbar");
    box_.set_overflow(Gtk::Overflow::HIDDEN);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        auto& label = labels_[i];
        label.set_xalign(0.0f);
        label.set_single_line_mode(true);
        // The last panel is wider than what is left of the bar; its text is cut at the
        // window's edge, as the first three are cut at theirs.
        label.set_ellipsize(Pango::EllipsizeMode::END);
        // An ellipsized label still asks for its whole text as natural width, and the bar
        // would hand the panels that much. Each panel keeps its own width instead.
        label.set_max_width_chars(1);
        frames_[i].set_child(label);
        frames_[i].set_size_request(i + 1 < frames_.size() ? kPanelWidths[i] : -1, -1);
        frames_[i].set_hexpand(i + 1 == frames_.size());
        box_.append(frames_[i]);
    }
}

void StatusBar::setPanel(int index, std::string_view text) {
    if (index < 0 || index >= static_cast<int>(labels_.size())) return;
    labels_[static_cast<std::size_t>(index)].set_text(displayText(text));
}

std::string StatusBar::panel(int index) const {
    if (index < 0 || index >= static_cast<int>(labels_.size())) return {};
    return labels_[static_cast<std::size_t>(index)].get_text();
}

FixedSizeBox::FixedSizeBox(int width, int height) : width_(width), height_(height) {
    // What lies beyond the size is not drawn over its neighbours.
    set_overflow(Gtk::Overflow::HIDDEN);
}

FixedSizeBox::~FixedSizeBox() {
    if (child_) child_->unparent();
}

void FixedSizeBox::setChild(Gtk::Widget& child) {
    if (child_) child_->unparent();
    child_ = &child;
    child.set_parent(*this);
}

Gtk::SizeRequestMode FixedSizeBox::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void FixedSizeBox::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                 int& minimumBaseline, int& naturalBaseline) const {
    // The child is measured all the same: GTK wants every child measured before it is placed.
    if (child_) {
        int childMin = 0, childNat = 0, childMinBase = -1, childNatBase = -1;
        child_->measure(orientation, -1, childMin, childNat, childMinBase, childNatBase);
    }
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimumBaseline = naturalBaseline = -1;
}

void FixedSizeBox::size_allocate_vfunc(int, int, int) {
    if (child_) child_->size_allocate(Gtk::Allocation(0, 0, width_, height_), -1);
}

int runModal(Gtk::Dialog& dialog) {
    int response = static_cast<int>(Gtk::ResponseType::NONE);
    bool hidden = false;
    sigc::connection onResponse = dialog.signal_response().connect([&](int r) {
        response = r;
        dialog.hide();
    });
    sigc::connection onHide = dialog.signal_hide().connect([&] { hidden = true; });
    dialog.set_modal(true);
    dialog.show();
    // Ends with the dialog: a response hides it, and so does the window going away. No time
    // limit: a person answers it.
    auto context = Glib::MainContext::get_default();
    while (!hidden && dialog.get_visible()) context->iteration(true);
    onResponse.disconnect();
    onHide.disconnect();
    return response;
}

void DialogMessageBox::show(std::string_view text) {
    Gtk::MessageDialog dialog(displayText(text), false, type_, Gtk::ButtonsType::OK, true);
    if (parent_) dialog.set_transient_for(*parent_);
    dialog.set_title(Glib::get_application_name());
    dialog.set_hide_on_close(true);
    runModal(dialog);
}

}  // namespace nuvra
