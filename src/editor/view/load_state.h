#pragma once
// Whether a view's document is still being read in piecewise. The document
// only tells the change (Document::loading_changed); a feature that attaches
// to a view meanwhile, as one joining with its window does, asks here.

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Whether a load that puts the text in piecewise is under way.
bool text_loading(TessarinEditorView* view);

}  // namespace tessarin::editor
