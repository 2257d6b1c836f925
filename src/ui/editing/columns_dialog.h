#pragma once
// Text ▸ Columns…: copies, cuts or deletes one field of every line, the
// fields being separated by one delimiter character.

#include <gtk/gtk.h>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

enum class ColumnAction { Copy = 0, Cut = 1, Delete = 2 };

struct ColumnsDialog {
    GtkWindow* window = nullptr;
    GtkDropDown* delimiter = nullptr;
    GtkEntry* column = nullptr;
    GtkDropDown* action = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* apply = nullptr;
};

// `win.text-columns`: builds the dialog (comma, column 1, copy) and presents it.
ColumnsDialog show_columns_dialog(TessarinMainWindow* window);

// "Apply". Copy puts the column of the selection as selected (or of the
// whole document) on the clipboard. Cut and Delete remove it from the whole
// lines of the selection (or the document) as one undo step; Cut first puts
// what it removes, the column of those same whole lines, on the clipboard.
// Without a current document nothing happens and the dialog stays open;
// otherwise it closes.
void apply_columns(TessarinMainWindow* window, const ColumnsDialog& dialog);

}  // namespace tessarin::ui
