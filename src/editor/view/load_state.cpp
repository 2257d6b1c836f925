/*
 * A null view, or one without a document, counts as not loading.
 */
#include "editor/view/load_state.h"

#include "editor/view/document.h"

namespace tessarin::editor {

bool text_loading(TessarinEditorView* view) {
    const Document* document = view ? document_of(view) : nullptr;
    return document && document->loading();
}

}  // namespace tessarin::editor
