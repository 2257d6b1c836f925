/*
 * Puts a real editor view into a 640 by 400 window and waits until GTK has mapped and sized it, so
 * that positions in pixels are real. A test sets its text, adds carets by offset, calls the editor
 * function it is about and reads the result back as text and (insert, bound) pairs. Extra carets
 * stay as added, even on top of the main cursor, until normalize_carets merges them. Positions can
 * be relied on once settle() has seen the last line laid out.
 */
#pragma once
// An editor view shown in a window of its own, laid out, so that tests can
// ask its text widget for positions in pixels.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/view_parts.h"
#include "editor/editing/auto_close.h"
#include "editor/view/caret_view.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

namespace tessarin::test {

class ShownView : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        require_display();
        config::Settings settings = config::default_settings();
        // Without wrapping, a line of text is one display line; a test that needs wrapping sets
        // the mode on the text view itself.
        settings.word_wrap = false;
        adjust(settings);
        view_ = base::sink_ref(editor::new_editor_view(settings));
        editor::set_auto_close_options(view_.get(), settings);
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, 640, 400);
        gtk_window_set_child(window_, GTK_WIDGET(view_.get()));
        gtk_window_present(window_);
        carets_ = editor::caret_view(view_.get()).get();
        ASSERT_TRUE(carets_);
        editor::set_status_hook(view_.get(), [this](const std::string& m) { messages_.push_back(m); });
        // A mapped widget can still lack its real size, so the height is waited for as well.
        ASSERT_TRUE(run_until([&] {
            return gtk_widget_get_mapped(text_widget()) && gtk_widget_get_height(text_widget()) > 50;
        }));
    }
    void TearDown() override {
        // The window goes first, and pending main loop work runs while view_ still holds the view,
        // whose status hook points at this fixture.
        if (window_) gtk_window_destroy(window_);
        drain_main_context();
        view_.reset();
        HomeTest::TearDown();
    }
    virtual void adjust(config::Settings&) {}

    editor::EditorViewState& view_state() { return editor::view_state(view_.get()); }
    GtkWidget* text_widget() { return GTK_WIDGET(carets_); }
    GtkTextView* text_view() { return GTK_TEXT_VIEW(carets_); }
    GtkTextBuffer* buffer() { return editor::text_buffer(view_.get()); }
    std::string text() { return editor::document_text(view_.get()); }

    // Replaces the text (not undoable) and waits until it is laid out.
    void set_text(std::string_view content) {
        gtk_text_buffer_begin_irreversible_action(buffer());
        gtk_text_buffer_set_text(buffer(), content.data(), int(content.size()));
        gtk_text_buffer_end_irreversible_action(buffer());
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer(), &start);
        gtk_text_buffer_place_cursor(buffer(), &start);
        settle();
    }
    // Waits until the last line has its place on screen.
    void settle() {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer(), &end);
        // Kept as an offset because iterators become invalid when the buffer changes; location()
        // makes a fresh one at each poll.
        const int last = gtk_text_iter_get_offset(&end);
        ASSERT_TRUE(run_until([&] {
            drain_main_context();
            return location(last).height > 0;
        }));
    }
    GtkTextIter at(int offset) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer(), &iter, offset);
        return iter;
    }
    // In buffer coordinates, not widget ones. At a line's end, x is the edge after its last
    // character.
    GdkRectangle location(int offset) {
        GtkTextIter iter = at(offset);
        GdkRectangle r;
        gtk_text_view_get_iter_location(text_view(), &iter, &r);
        return r;
    }
    // The cursor's end comes first: select(4, 2) covers offsets 2 to 4 with the cursor at 4.
    void select(int insert, int bound) {
        GtkTextIter a = at(insert), b = at(bound);
        gtk_text_buffer_select_range(buffer(), &a, &b);
    }
    void add(int insert, int bound) {
        GtkTextIter a = at(insert), b = at(bound);
        editor::add_caret(carets_, &a, &b);
    }
    void add(int offset) { add(offset, offset); }
    size_t extra_count() { return editor::extra_carets(carets_).size(); }
    // Every caret's (insert, bound), the main cursor first.
    std::vector<std::pair<int, int>> carets() {
        // Extras follow in the order they were added, which need not be document order.
        std::vector<std::pair<int, int>> all{editor::caret_offsets(carets_, editor::CaretRef::main())};
        for (size_t i = 0; i < extra_count(); ++i)
            all.push_back(editor::caret_offsets(carets_, editor::CaretRef::extra(i)));
        return all;
    }

    base::Ref<TessarinEditorView> view_;
    GtkWindow* window_ = nullptr;
    TessarinCaretView* carets_ = nullptr;
    std::vector<std::string> messages_;
};

}  // namespace tessarin::test
