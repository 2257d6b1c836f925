#pragma once
// The commands of the Text menu that change text at once: case changes,
// sorting, de-duplicating, reversing, line numbers, hard wrap, joining,
// trimming, entab and detab, Zap Gremlins and quote conversion. Each works
// on the selection of the window's current document, or on its whole text.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// Binds the eighteen `win.text-…` actions of those commands.
void attach_text_actions(WindowShell& shell);

// Binds the actions that open the Text menu's dialogs (`win.text-sort-dialog`,
// `win.text-process-lines`, `win.text-columns`, `win.text-prefix-suffix`,
// `win.text-factory`) and Tools ▸ Apply Filter (`win.apply-filter`).
void attach_text_dialog_actions(WindowShell& shell);

}  // namespace tessarin::ui
