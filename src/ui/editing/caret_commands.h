#pragma once
// The Multiple Cursors commands of a main window: carets above and below,
// at the next or every occurrence of the selection, per selected line, and
// back to a single cursor. Each acts on the current document.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// Binds `win.add-cursor-above`, `win.add-cursor-below`,
// `win.add-next-occurrence`, `win.select-all-occurrences`,
// `win.split-selection-into-lines` and `win.single-cursor`.
void attach_caret_commands(WindowShell& shell);

}  // namespace tessarin::ui
