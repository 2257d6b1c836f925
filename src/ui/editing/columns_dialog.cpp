/*
 * Shows the Columns dialog and carries out its choice on the current document. show_columns_dialog
 * builds the widgets and returns pointers to them; a click on Apply hands the same pointers to
 * apply_columns, which reads the choices, then copies the column or rewrites the lines. The
 * document is the one current at the click, not the one current when the dialog opened.
 */
#include "ui/editing/columns_dialog.h"

#include <string>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/bookmarks.h"
#include "editor/editing/columns.h"
#include "editor/view/view_access.h"
#include "ui/window/main_window.h"
#include "ui/widgets/small_dialog.h"

namespace tessarin::ui {

namespace {

void set_clipboard_text(MainWindow* window, const std::string& text) {
    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(window)), text.c_str());
}

}  // namespace

ColumnsDialog show_columns_dialog(MainWindow* window) {
    const DialogFrame frame = new_dialog_frame(GTK_WINDOW(window), "Columns", {.width = 360});
    ColumnsDialog dialog;
    dialog.window = frame.window;
    GtkWidget* delimiter_label = add_dialog_label(frame.box, "Delimiter:");
    // The chosen position, not the label, goes to editor::column_delimiter, so the order here must
    // agree with that function. The closing nullptr ends the list for GTK.
    const char* delimiters[] = {"Comma", "Tab", "Semicolon", "Pipe", "Space", nullptr};
    dialog.delimiter = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(delimiters));
    add_labelled(frame.box, delimiter_label, GTK_WIDGET(dialog.delimiter));
    GtkWidget* column_label = add_dialog_label(frame.box, "Column number (1-based):", 6);
    dialog.column = GTK_ENTRY(gtk_entry_new());
    gtk_editable_set_text(GTK_EDITABLE(dialog.column), "1");
    add_labelled(frame.box, column_label, GTK_WIDGET(dialog.column));
    GtkWidget* action_label = add_dialog_label(frame.box, "Action:", 6);
    // The order must follow ColumnAction, because apply_columns casts the position to it: "Cut
    // column" is second, position 1, which is ColumnAction::Cut.
    const char* actions[] = {"Copy column to clipboard", "Cut column (copy and remove)", "Delete column",
                             nullptr};
    dialog.action = GTK_DROP_DOWN(gtk_drop_down_new_from_strings(actions));
    add_labelled(frame.box, action_label, GTK_WIDGET(dialog.action));
    const auto buttons = add_button_row(frame, {"Cancel", "Apply"});
    dialog.cancel = buttons[0];
    dialog.apply = buttons[1];
    // The handler holds the main window weakly, so an open dialog does not keep it alive, and does
    // nothing once it is gone. The struct is captured by copy because the local one ends with this
    // function; its pointers are to widgets of the button's own dialog.
    base::connect<void(GtkButton*)>(dialog.apply, "clicked",
                                    [weak = base::WeakRef<MainWindow>(window), dialog](GtkButton*) {
                                        if (auto w = weak.lock()) apply_columns(w.get(), dialog);
                                    });
    gtk_window_present(frame.window);
    return dialog;
}

void apply_columns(MainWindow* window, const ColumnsDialog& dialog) {
    const char delimiter = editor::column_delimiter(drop_down_choice(dialog.delimiter));
    const size_t column = editor::parse_column_number(gtk_editable_get_text(GTK_EDITABLE(dialog.column)));
    const auto action = ColumnAction(drop_down_choice(dialog.action));
    TessarinEditorView* view = current_view(window);
    GtkTextBuffer* buffer = view ? editor::text_buffer(view) : nullptr;
    if (!buffer) return;
    if (action == ColumnAction::Copy) {
        // Copy works on the selection exactly as made. With "b,c" selected in the line "a,b,c",
        // comma and column 2, it copies "c", while Cut widens the range to the whole line and
        // takes "b".
        set_clipboard_text(window,
                           editor::copy_column(editor::selected_or_all_text(view), delimiter, column));
    } else if (action == ColumnAction::Cut || action == ColumnAction::Delete) {
        const editor::TransformRange range = editor::transform_range(buffer, true);
        const std::string text = editor::range_text(buffer, range);
        // What Cut puts on the clipboard is what it removes: the column of
        // the same whole lines.
        if (action == ColumnAction::Cut)
            set_clipboard_text(window, editor::copy_column(text, delimiter, column));
        // The range was measured before the text was read, so nothing may edit the buffer between
        // transform_range and this call.
        editor::write_back(buffer, editor::bookmarks(view), range, text,
                           editor::delete_column(text, delimiter, column));
    }
    // Closing comes last because it can destroy the dialog's widgets; the struct's pointers must
    // not be used after it.
    gtk_window_close(dialog.window);
}

}  // namespace tessarin::ui
