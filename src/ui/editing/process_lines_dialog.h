#pragma once
// Text ▸ Lines ▸ Process Lines…: removes the lines that match a text or a
// regular expression, keeps only those, or copies them to a new document.

#include <gtk/gtk.h>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

enum class ProcessLinesAction { Remove = 0, Keep = 1, CopyToNewDocument = 2 };

struct ProcessLinesDialog {
    GtkWindow* window = nullptr;
    GtkEntry* pattern = nullptr;
    GtkCheckButton* regular_expression = nullptr;
    GtkCheckButton* case_insensitive = nullptr;
    GtkDropDown* action = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* apply = nullptr;
};

// `win.text-process-lines`: builds the dialog (empty pattern, plain text,
// case-sensitive, "Remove matching lines") and presents it.
ProcessLinesDialog show_process_lines_dialog(TessarinMainWindow* window);

// "Apply". An empty pattern or no current document does nothing; a pattern
// that does not compile, or that the engine gives up on for some line,
// shows "Invalid pattern" and changes nothing. Otherwise the change is one
// undo step (or a new Untitled document) and the dialog closes.
void apply_process_lines(TessarinMainWindow* window, const ProcessLinesDialog& dialog);

}  // namespace tessarin::ui
