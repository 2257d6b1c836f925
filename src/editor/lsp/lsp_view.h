#pragma once
// The editor view as the language-server manager sees it: its file, its
// language, its text and edits, the diagnostics its server published, and
// the banner that asks to trust a folder. Made on first use and kept with
// the view; the manager holds it weakly.

#include <functional>
#include <memory>

#include "lsp/manager.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The view's side of the manager; null for a null view.
std::shared_ptr<lsp::DocumentView> lsp_view(TessarinEditorView* view);

// How the view tells whether its whole text is in; until one is set it is.
void set_text_whole_test(TessarinEditorView* view, std::function<bool()> test);

}  // namespace tessarin::editor
