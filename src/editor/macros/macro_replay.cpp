#include "editor/macros/macro_replay.h"

#include <gtksourceview/gtksource.h>

#include <fmt/format.h>

#include "editor/editing/auto_close.h"
#include "editor/editing/line_commands.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

GtkTextView* text_of(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

void scroll_to_cursor(GtkTextView* text) {
    gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(gtk_text_view_get_buffer(text)));
}

// Deletes the selection and inserts `text` at the cursor as the keyboard
// would: not at all into a document that is not editable.
void replace_selection(GtkTextView* text, std::string_view inserted) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    const gboolean editable = gtk_text_view_get_editable(text);
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, editable);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, inserted.data(), int(inserted.size()), editable);
    gtk_text_buffer_end_user_action(buffer);
    scroll_to_cursor(text);
}

void move(GtkTextView* text, GtkMovementStep step, int count, bool extend) {
    g_signal_emit_by_name(text, "move-cursor", step, count, gboolean(extend));
}

void delete_from_cursor(GtkTextView* text, GtkDeleteType type, int count) {
    g_signal_emit_by_name(text, "delete-from-cursor", type, count);
}

void new_line(GtkTextView* text) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    if (!gtk_text_view_get_editable(text)) return;
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
    std::string inserted = "\n";
    if (gtk_source_view_get_auto_indent(GTK_SOURCE_VIEW(text))) {
        GtkTextIter cursor, line_start;
        gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
        line_start = cursor;
        gtk_text_iter_set_line_offset(&line_start, 0);
        char* before = gtk_text_buffer_get_text(buffer, &line_start, &cursor, TRUE);
        inserted += leading_whitespace(before);
        g_free(before);
    }
    gtk_text_buffer_insert_interactive_at_cursor(buffer, inserted.data(), int(inserted.size()), TRUE);
    gtk_text_buffer_end_user_action(buffer);
    scroll_to_cursor(text);
}

void tab(TessarinEditorView* view, GtkTextView* text) {
    if (!gtk_text_view_get_editable(text)) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter start, end;
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end) && spans_lines(&start, &end)) {
        indent_lines(view);
        return;
    }
    const IndentSettings indent = indent_settings(view);
    std::string unit;
    if (indent.uses_tabs) {
        unit = "\t";
    } else if (indent.width > 0) {
        GtkTextIter cursor;
        gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
        const int column = gtk_text_iter_get_line_offset(&cursor);
        unit.assign(size_t(indent.width - column % indent.width), ' ');
    }
    replace_selection(text, unit);
}

}  // namespace

void insert_as_typed(TessarinEditorView* view, std::string_view text) {
    if (GtkTextView* widget = text_of(view)) replace_selection(widget, text);
}

base::Status replay_key(TessarinEditorView* view, std::string_view name) {
    GtkTextView* text = text_of(view);
    if (!text) return base::fail("no document");
    bool ctrl = false;
    bool shift = false;
    if (name.starts_with("Ctrl+")) {
        ctrl = true;
        name.remove_prefix(5);
    }
    if (name != "Shift+Tab" && name.starts_with("Shift+")) {
        shift = true;
        name.remove_prefix(6);
    }
    if (name == "Left")
        move(text, ctrl ? GTK_MOVEMENT_WORDS : GTK_MOVEMENT_VISUAL_POSITIONS, -1, shift);
    else if (name == "Right")
        move(text, ctrl ? GTK_MOVEMENT_WORDS : GTK_MOVEMENT_VISUAL_POSITIONS, 1, shift);
    else if (name == "Up")
        move(text, ctrl ? GTK_MOVEMENT_PARAGRAPHS : GTK_MOVEMENT_DISPLAY_LINES, -1, shift);
    else if (name == "Down")
        move(text, ctrl ? GTK_MOVEMENT_PARAGRAPHS : GTK_MOVEMENT_DISPLAY_LINES, 1, shift);
    else if (name == "Home")
        move(text, ctrl ? GTK_MOVEMENT_BUFFER_ENDS : GTK_MOVEMENT_DISPLAY_LINE_ENDS, -1, shift);
    else if (name == "End")
        move(text, ctrl ? GTK_MOVEMENT_BUFFER_ENDS : GTK_MOVEMENT_DISPLAY_LINE_ENDS, 1, shift);
    else if (name == "PageUp")
        move(text, GTK_MOVEMENT_PAGES, -1, shift);
    else if (name == "PageDown")
        move(text, GTK_MOVEMENT_PAGES, 1, shift);
    else if (name == "Delete")
        delete_from_cursor(text, ctrl ? GTK_DELETE_WORD_ENDS : GTK_DELETE_CHARS, 1);
    else if (name == "Backspace" && ctrl)
        delete_from_cursor(text, GTK_DELETE_WORD_ENDS, -1);
    else if (name == "Backspace")
        g_signal_emit_by_name(text, "backspace");
    else if (name == "Return")
        new_line(text);
    else if (name == "Tab")
        tab(view, text);
    else if (name == "Shift+Tab") {
        if (gtk_text_view_get_editable(text)) unindent_lines(view);
    } else
        return base::fail(fmt::format("unknown key \u201c{}\u201d", name));
    return {};
}

void type_text(TessarinEditorView* view, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* next = g_utf8_find_next_char(p, end);
        if (!next) next = end;
        const gunichar c = g_utf8_get_char_validated(p, int(next - p));
        if (c == '\t')
            (void)replay_key(view, "Tab");
        else if (c == '\n')
            (void)replay_key(view, "Return");
        else if (c >= 0x80000000u || !handle_typed_char(view, char32_t(c)))
            insert_as_typed(view, std::string_view(p, size_t(next - p)));
        p = next;
    }
}

}  // namespace tessarin::editor
