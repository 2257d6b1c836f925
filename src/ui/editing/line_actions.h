#pragma once
// The line commands of the Edit menu, the Document ▸ Indentation choices,
// and the folding commands, on the window's current document.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// Binds `win.move-line-up`, `win.move-line-down`, `win.duplicate-line`,
// `win.delete-line`, `win.toggle-comment`, `win.indent`, `win.unindent`,
// and the state changes of `win.indent-style` and `win.indent-width`.
void attach_line_actions(WindowShell& shell);

// Binds `win.fold-current` and `win.unfold-all`.
void attach_folding_actions(WindowShell& shell);

}  // namespace tessarin::ui
