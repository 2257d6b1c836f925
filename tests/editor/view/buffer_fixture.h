#pragma once
// A GtkSourceBuffer without a view or a display, for tests of what editing
// commands do to a document's text, selection, marks and undo history.

#include <gtksourceview/gtksource.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/gobject.h"

namespace tessarin::test {

class TestBuffer {
public:
    // A buffer holding `text` that Undo cannot take back, the cursor at its start.
    explicit TestBuffer(std::string_view text) : source_(base::adopt_ref(gtk_source_buffer_new(nullptr))) {
        gtk_text_buffer_begin_irreversible_action(get());
        gtk_text_buffer_set_text(get(), text.data(), int(text.size()));
        gtk_text_buffer_end_irreversible_action(get());
        place_cursor(0);
    }

    GtkTextBuffer* get() const { return GTK_TEXT_BUFFER(source_.get()); }
    GtkSourceBuffer* source() const { return source_.get(); }

    std::string text() const {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(get(), &start, &end);
        return base::take_string(gtk_text_buffer_get_text(get(), &start, &end, TRUE));
    }

    GtkTextIter at(int offset) const {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(get(), &iter, offset);
        return iter;
    }

    void select(int from, int to) {
        GtkTextIter a = at(from), b = at(to);
        gtk_text_buffer_select_range(get(), &b, &a);
    }
    void place_cursor(int offset) {
        GtkTextIter iter = at(offset);
        gtk_text_buffer_place_cursor(get(), &iter);
    }
    // Puts the cursor at the start of a line from 0.
    void cursor_to_line(int line) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(get(), &iter, line);
        gtk_text_buffer_place_cursor(get(), &iter);
    }

    // The selection's bounds as offsets, start first; both the cursor's
    // offset without a selection.
    std::pair<int, int> selection() const {
        GtkTextIter start, end;
        gtk_text_buffer_get_selection_bounds(get(), &start, &end);
        return {gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)};
    }
    int cursor_line() const {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_mark(get(), &iter, gtk_text_buffer_get_insert(get()));
        return gtk_text_iter_get_line(&iter);
    }

    bool can_undo() const { return gtk_text_buffer_get_can_undo(get()); }
    void undo() { gtk_text_buffer_undo(get()); }

private:
    base::Ref<GtkSourceBuffer> source_;
};

}  // namespace tessarin::test
