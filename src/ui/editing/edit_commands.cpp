/*
 * Gives a window its undo, redo, clipboard and select-all commands, with care for views that have
 * several carets. The handlers look up the current view when they run; cut and copy go to the
 * caret functions when extra carets exist and to GTK otherwise, while undo, redo and select-all
 * drop the extra carets first. attach_edit_commands registers the command table, the menu items
 * and a word-completion preference row.
 */
#include "ui/editing/edit_commands.h"

#include <gtksourceview/gtksource.h>

#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "editor/view/paste_cleanup.h"
#include "editor/view/quiet_access.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"
#include "config/editing/editing_settings.h"
#include "ui/preferences/preference_rows.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

GtkTextBuffer* current_buffer(MainWindow* window) {
    return editor::text_buffer(current_view(window));
}

GtkTextView* current_text_view(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    GtkSourceView* text = editor::text_widget(view);
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

GdkClipboard* current_clipboard(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    GtkSourceView* text = editor::text_widget(view);
    return text ? gtk_widget_get_clipboard(GTK_WIDGET(text)) : nullptr;
}

// Decides which way cut and copy go. A view without a caret view counts as having no extra carets
// and takes the plain GTK way.
bool has_extra_carets(TessarinEditorView* view) {
    auto carets = editor::caret_view(view);
    return carets && !editor::extra_carets(carets.get()).empty();
}

// A step may hold an edit at each of thousands of carets: it is told as one.
void undo(MainWindow* window) {
    // Comes before the history is looked at, so the extra carets go even when there is nothing to
    // undo.
    editor::clear_extra_carets(current_view(window));
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer && GTK_SOURCE_IS_BUFFER(buffer) && gtk_text_buffer_get_can_undo(buffer))
        editor::run_as_one_change(current_text_view(window), current_view(window),
                                  [buffer] { gtk_text_buffer_undo(buffer); });
}

void redo(MainWindow* window) {
    editor::clear_extra_carets(current_view(window));
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer && GTK_SOURCE_IS_BUFFER(buffer) && gtk_text_buffer_get_can_redo(buffer))
        editor::run_as_one_change(current_text_view(window), current_view(window),
                                  [buffer] { gtk_text_buffer_redo(buffer); });
}

void cut(MainWindow* window) {
    // A GTK buffer knows one selection, so its own cut would miss the text at the other carets.
    // The return keeps that cut from running as well.
    if (has_extra_carets(current_view(window))) return editor::cut_at_carets(current_view(window));
    GtkTextBuffer* buffer = current_buffer(window);
    // TRUE makes text without an editability tag count as editable, so that it is removed.
    if (buffer) gtk_text_buffer_cut_clipboard(buffer, current_clipboard(window), TRUE);
}

void copy(MainWindow* window) {
    if (has_extra_carets(current_view(window))) {
        (void)editor::copy_carets_text(current_view(window));
        // Without this return the plain copy below would follow and act on the main selection
        // alone.
        return;
    }
    GtkTextBuffer* buffer = current_buffer(window);
    if (buffer) gtk_text_buffer_copy_clipboard(buffer, current_clipboard(window));
}

// The clipboard's text is read here rather than through GTK's paste, which
// reports nothing when the clipboard holds no text.
void paste(MainWindow* window) {
    editor::paste_clipboard(current_view(window));
}

void select_all(MainWindow* window) {
    // Extra carets go first, which leaves the whole-text selection as the one selection in the
    // view.
    editor::clear_extra_carets(current_view(window));
    GtkTextBuffer* buffer = current_buffer(window);
    if (!buffer) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // The cursor is put at the start and the selection's other end at the end of the text.
    gtk_text_buffer_select_range(buffer, &start, &end);
}

// Pairs an action with its handler, so a new command needs a row here and, to be seen in the menu,
// an item in attach_edit_commands. Copy and select-all change no text but are recorded too: a cut
// or paste later in a macro depends on the selection and clipboard they leave.
const WindowCommand EDIT_COMMANDS[] = {
    {recorded_action("undo"), undo},   {recorded_action("redo"), redo},
    {recorded_action("cut"), cut},     {recorded_action("copy"), copy},
    {recorded_action("paste"), paste}, {recorded_action("select-all"), select_all},
};

}  // namespace

void attach_edit_commands(WindowShell& shell) {
    // Editor ▸ Text in Preferences.
    add_preference_row(shell.main_window(),
                       key_toggle_row("Editor", "Text", "", config::WORD_COMPLETION,
                                      "Suggest completions from words in open documents"));
    // Registers the whole table in one call; the menu items below reach these actions by name, as
    // "win." followed by the name in the table.
    shell.add_commands(EDIT_COMMANDS);
    MainWindow* window = shell.main_window();
    add_menu_items(window, "Edit.undo", {{"Undo", "win.undo"}, {"Redo", "win.redo"}});
    add_menu_items(window, "Edit.clipboard", {{"Cut", "win.cut"}, {"Copy", "win.copy"}});
    add_menu_items(window, "Edit.paste", {{"Paste", "win.paste"}});
    add_menu_items(window, "Edit.select-all", {{"Select All", "win.select-all"}});
}

}  // namespace tessarin::ui
