#pragma once
// The line commands of the Edit menu, the Document ▸ Indentation choices,
// and the bookmark and folding commands, on the window's current document.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Binds `win.move-line-up`, `win.move-line-down`, `win.duplicate-line`,
// `win.delete-line`, `win.toggle-comment`, `win.indent`, `win.unindent`,
// and the state changes of `win.indent-style` and `win.indent-width`.
void bind_line_actions(TessarinMainWindow* window);

// Binds `win.toggle-bookmark`, `win.next-bookmark`,
// `win.previous-bookmark`, `win.clear-bookmarks`, `win.fold-current` and
// `win.unfold-all`.
void bind_bookmark_actions(TessarinMainWindow* window);

}  // namespace tessarin::ui
