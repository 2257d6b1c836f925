#pragma once
// The spelling side of a view's text: the context menu of its text.

#include <gtk/gtk.h>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Pops the text context menu up at (x, y), widget coordinates of the text
// widget: the editing items of the text menu and the language commands.
void show_text_menu(TessarinEditorView* view, double x, double y);

}  // namespace tessarin::editor
