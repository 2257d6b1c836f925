/*
 * Builds the sort dialog and turns its ticks into one sort of the current document.
 * show_sort_dialog makes the widgets and returns pointers to them. A click on "Sort" hands a copy
 * of those pointers to apply_sort_dialog, which reads the options, sorts and closes the window.
 */
#include "ui/editing/sort_dialog.h"

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/editing/apply_transform.h"
#include "editor/editing/transforms.h"
#include "ui/window/main_window.h"
#include "ui/widgets/small_dialog.h"

namespace tessarin::ui {

namespace {

GtkCheckButton* add_check(GtkBox* box, const char* label) {
    GtkWidget* check = gtk_check_button_new_with_label(label);
    gtk_box_append(box, check);
    return GTK_CHECK_BUTTON(check);
}

}  // namespace

SortDialog show_sort_dialog(MainWindow* window) {
    const DialogFrame frame = new_dialog_frame(GTK_WINDOW(window), "Sort Lines", {.width = 320});
    SortDialog dialog;
    dialog.window = frame.window;
    dialog.descending = add_check(frame.box, "Descending");
    dialog.case_insensitive = add_check(frame.box, "Case-insensitive");
    dialog.remove_duplicates = add_check(frame.box, "Remove duplicate lines");
    const auto buttons = add_button_row(frame, {"Cancel", "Sort"});
    dialog.cancel = buttons[0];
    dialog.sort = buttons[1];
    // The handler keeps the dialog's pointers by value, since the local struct is gone when the
    // click comes. The main window is held weakly, so a click after its end does nothing.
    base::connect<void(GtkButton*)>(dialog.sort, "clicked",
                                    [weak = base::WeakRef<MainWindow>(window), dialog](GtkButton*) {
                                        if (auto w = weak.lock()) apply_sort_dialog(w.get(), dialog);
                                    });
    gtk_window_present(frame.window);
    return dialog;
}

void apply_sort_dialog(MainWindow* window, const SortDialog& dialog) {
    // The ticks are read before the sort, and the lambda copies the three values, so sorting does
    // not touch the widgets.
    const bool descending = gtk_check_button_get_active(dialog.descending);
    const bool case_insensitive = gtk_check_button_get_active(dialog.case_insensitive);
    const bool remove_duplicates = gtk_check_button_get_active(dialog.remove_duplicates);
    if (TessarinEditorView* view = current_view(window))
        editor::apply_line_transform(view, [=](std::string_view text) {
            return editor::sort_lines(text, descending, case_insensitive, remove_duplicates);
        });
    gtk_window_close(dialog.window);
}

}  // namespace tessarin::ui
