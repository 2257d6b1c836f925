#pragma once
// The Output page of the bottom panel: the last failure of a command run on
// a document (or any other output a command sends there), one per window.

#include <gtk/gtk.h>

#include <string_view>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Replaces the page's text with the title, an empty line and `text`, and
// brings the page forward in the window's bottom panel, which it shows. The
// page is made on first use: monospace, read-only, wrapped. Text that is not
// UTF-8 is shown with U+FFFD in place of its bad bytes.
void show_output(TessarinMainWindow* window, std::string_view title, std::string_view text);

// The page's text view; null before the first show_output.
GtkTextView* output_text_view(TessarinMainWindow* window);

}  // namespace tessarin::ui
