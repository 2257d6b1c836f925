#pragma once
// The status bar follows the window's active view: the caret's line and
// column, the lines selected, the carets and the counts of words and
// characters. The hooks the active view gets (ui/document_hooks.h) call
// these; a view in the other pane or in the background never overwrites
// what the bar shows.

#include <gtk/gtk.h>

#include <cstdint>

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// The caret moved in the view: the position, selection and caret fields,
// then a recount.
void on_view_cursor_moved(TessarinMainWindow* window, TessarinEditorView* view, uint32_t line,
                          uint32_t column);
// The view's text changed: a recount.
void on_view_text_changed(TessarinMainWindow* window, TessarinEditorView* view);

}  // namespace tessarin::ui
