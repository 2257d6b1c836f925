#pragma once
// Text edits a language server computed, put into a document's buffer as
// one undoable step: formatting, rename, code actions, workspace edits and
// completion's extra edits all go through here.

#include <gtk/gtk.h>

#include <vector>

#include "lsp/protocol.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Applies the edits as one user action (a single undo step). Every range is
// placed in the text as it is before the call: a line past the last one is
// the buffer's end, a column past a line's end that line's end. Inserts at
// one place keep the server's order (A then B gives "AB"). Edits whose
// ranges overlap change nothing at all: the server's intent is unknown and
// some of them would land at wrong places; so does a range whose start
// comes after its end, and a text that is not UTF-8 or holds a NUL (the
// reason is logged). False then, and when the view has no text; true
// otherwise (an empty list included). Through the view, the document's
// listeners hear the edits as one change spanning them (editor/view/quiet_access.h).
bool apply_text_edits(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding);
bool apply_text_edits(GtkTextBuffer* buffer, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding);

}  // namespace tessarin::editor
