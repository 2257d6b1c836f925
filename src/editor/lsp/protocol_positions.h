#pragma once
// Where a language server's positions (a line from 0 and a column in the
// server's units) lie in a view's text, and back.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "lsp/protocol.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The iterator for a protocol position (line from 0, column in the
// encoding's units); the buffer's end for a line past the last one.
std::optional<GtkTextIter> iter_at_position(TessarinEditorView* view, int32_t line, uint32_t column,
                                            lsp::PositionEncoding encoding);

// The protocol position of an iterator: its line from 0 and its column in
// the encoding's units over the view's text of that line (column 0 when the
// view has no text widget).
lsp::LspPosition lsp_position_of_iter(TessarinEditorView* view, const GtkTextIter* iter,
                                      lsp::PositionEncoding encoding);

}  // namespace tessarin::editor
