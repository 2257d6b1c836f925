#pragma once
// Folding: the lines inside the brace block that the cursor's line opens
// are hidden with the buffer's invisible "fold-hidden" tag until Unfold All.
// Hidden text stays part of the document's text; nothing marks a fold.

#include <gtk/gtk.h>

#include <cstdint>
#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// How many "{" the text holds minus how many "}"; braces in strings and
// comments count too.
int32_t brace_balance(std::string_view text);

// Hides the lines between the cursor's line, when it opens a brace block,
// and the line that closes it; both stay visible. A block that closes on
// the next line, or never, hides nothing.
void fold_current(GtkTextBuffer* buffer);
void fold_current(TessarinEditorView* view);

// Shows every folded line again.
void unfold_all(GtkTextBuffer* buffer);
void unfold_all(TessarinEditorView* view);

}  // namespace tessarin::editor
