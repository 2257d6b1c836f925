#pragma once
// The undo, clipboard and select-all commands of a main window: they act on
// the current document's buffer, whichever widget has the focus.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// Binds `win.undo`, `win.redo`, `win.cut`, `win.copy`, `win.paste` and
// `win.select-all`.
void attach_edit_commands(WindowShell& shell);

}  // namespace tessarin::ui
