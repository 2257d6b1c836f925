#pragma once
// Snippets typed in a view: whether the view expands them (the setting
// `snippets`), kept on the view.

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// On until set otherwise.
bool snippets_enabled(TessarinEditorView* view);
void set_snippets_enabled(TessarinEditorView* view, bool on);

}  // namespace tessarin::editor
