#pragma once
// Text pasted into a view loses the invisible characters at the starts of
// its lines (strip_leading_invisibles, editor/editing/transforms.h): they
// come along with text copied from web pages and documents, and nothing
// shows them. A typed-text stage of the view (editor/view/typed_text.h), so
// typing keeps them.

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Adds the stage to the view; once per view, as it joins a window.
void attach_paste_invisibles(TessarinEditorView* view);

}  // namespace tessarin::editor
