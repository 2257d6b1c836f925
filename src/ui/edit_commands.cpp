/*
 * Answers a window's undo, redo, clipboard and select-all actions with GTK's own text buffer
 * functions. bind_edit_commands ties the handlers to their action names, and a handler looks up
 * the current view's buffer when it runs, so switching documents needs no rebinding. Without a
 * buffer a handler does nothing.
 */
#include "ui/edit_commands.h"

#include <gtksourceview/gtksource.h>

#include "editor/view.h"
#include "editor/view_access.h"
#include "ui/actions.h"
#include "ui/main_window.h"

namespace tessarin::ui {

namespace {

GtkTextBuffer* current_buffer(MainWindow* window) {
    return editor::text_buffer(current_view(window));
}

GdkClipboard* current_clipboard(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    GtkSourceView* text = view ? editor::view_state(view).text_view : nullptr;
    return text ? gtk_widget_get_clipboard(GTK_WIDGET(text)) : nullptr;
}

void undo(MainWindow* window) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer && GTK_SOURCE_IS_BUFFER(buffer) && gtk_text_buffer_get_can_undo(buffer))
        gtk_text_buffer_undo(buffer);
}

void redo(MainWindow* window) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer && GTK_SOURCE_IS_BUFFER(buffer) && gtk_text_buffer_get_can_redo(buffer))
        gtk_text_buffer_redo(buffer);
}

void cut(MainWindow* window) {
    GtkTextBuffer* buffer = current_buffer(window);
    // TRUE is the default editability: text that no tag marks either way counts as editable, so
    // the cut removes it.
    if (buffer) gtk_text_buffer_cut_clipboard(buffer, current_clipboard(window), TRUE);
}

void copy(MainWindow* window) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer) gtk_text_buffer_copy_clipboard(buffer, current_clipboard(window));
}

void paste(MainWindow* window) {
    GtkTextBuffer* buffer = current_buffer(window);
    // GTK reads the clipboard asynchronously, so the text can arrive after this call has returned;
    // nullptr means it goes in at the cursor.
    if (buffer) gtk_text_buffer_paste_clipboard(buffer, current_clipboard(window), nullptr, TRUE);
}

void select_all(MainWindow* window) {
    GtkTextBuffer* buffer = current_buffer(window);
    if (!buffer) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The first iterator takes the cursor and the second the other end of the selection, so the
    // cursor lands at the start of the text.
    gtk_text_buffer_select_range(buffer, &start, &end);
}

}  // namespace

void bind_edit_commands(MainWindow* window) {
    bind_action(window, "undo", undo);
    bind_action(window, "redo", redo);
    bind_action(window, "cut", cut);
    bind_action(window, "copy", copy);
    bind_action(window, "paste", paste);
    bind_action(window, "select-all", select_all);
}

}  // namespace tessarin::ui
