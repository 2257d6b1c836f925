#pragma once
// Text ▸ Lines ▸ Sort Lines…: sorts the selected lines, or the document,
// descending, case-insensitive and without duplicates as ticked.

#include <gtk/gtk.h>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct SortDialog {
    GtkWindow* window = nullptr;
    GtkCheckButton* descending = nullptr;
    GtkCheckButton* case_insensitive = nullptr;
    GtkCheckButton* remove_duplicates = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* sort = nullptr;
};

// `win.text-sort-dialog`: builds the dialog with every option off and
// presents it. GTK owns the window.
SortDialog show_sort_dialog(TessarinMainWindow* window);

// "Sort": sorts the line range of the window's current document as one undo
// step and closes the dialog (without a document too).
void apply_sort_dialog(TessarinMainWindow* window, const SortDialog& dialog);

}  // namespace tessarin::ui
