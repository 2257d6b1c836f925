#pragma once
// What a command run on a document is told about it and its window.

#include <gtk/gtk.h>

#include <string>

#include "scripts/runner.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// The view's caret line and column, its selection (hidden text left out),
// the word at the caret, its file and language, and the window's project
// folder (the open project's, else the sidebar's). Main thread only.
scripts::ScriptContext collect_script_context(TessarinMainWindow* window, TessarinEditorView* view);

// The word around a caret offset in the buffer: from the word start at or
// before it to the word end at or after it, so a caret between two words
// gives both with what lies between; empty when the caret is outside.
std::string word_at_caret(GtkTextBuffer* buffer, const GtkTextIter* caret);

}  // namespace tessarin::ui
