#pragma once
// Text ▸ Lines ▸ Prefix/Suffix Lines…: adds a text at the start and another
// at the end of every selected line, or of every line of the document.

#include <gtk/gtk.h>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct PrefixSuffixDialog {
    GtkWindow* window = nullptr;
    GtkEntry* prefix = nullptr;
    GtkEntry* suffix = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* apply = nullptr;
};

// `win.text-prefix-suffix`: builds the dialog with both entries empty and
// presents it. Enter in either entry applies, as "Apply" does.
PrefixSuffixDialog show_prefix_suffix_dialog(TessarinMainWindow* window);

// "Apply": the entries as typed around each line of the line range, as one
// undo step; then the dialog closes (also when both are empty, changing
// nothing, or when there is no current document).
void apply_prefix_suffix(TessarinMainWindow* window, const PrefixSuffixDialog& dialog);

}  // namespace tessarin::ui
