#pragma once
// The language-server hover of an editor view: when the pointer rests on
// the text, the diagnostics shown at that place (errors first), a Quick
// Fix button when the server offers code actions, and the server's hover
// text as markup, in one box of GtkSourceView's hover popover.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "lsp/manager.h"
#include "lsp/protocol.h"

typedef struct _TessarinEditorView TessarinEditorView;

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(TessarinLspHoverProvider, tessarin_lsp_hover_provider, TESSARIN, LSP_HOVER_PROVIDER,
                     GObject)
G_END_DECLS

namespace tessarin::editor {

// Adds the view's hover provider, which asks the manager's server of the
// view; its Quick Fix button runs `quick_fix_action` (a detailed action name
// the window binds). Once per view.
void install_lsp_hover(TessarinEditorView* view, std::weak_ptr<lsp::LspManager> manager,
                       std::string quick_fix_action);

// What one hover asks about.
struct HoverInput {
    base::Ref<TessarinEditorView> view;
    // The hovered character offset; none when GtkSourceView gave no place.
    std::optional<int32_t> offset;
    GtkSourceHoverDisplay* display = nullptr;
    std::weak_ptr<lsp::LspManager> manager;
    std::string quick_fix_action;
};

// Fills the display and calls `done(true)`, or calls `done(false)` when
// there is nothing to show (no view, no place, neither a diagnostic there
// nor a hover text).
void hover_task(HoverInput input, std::function<void(bool shown)> done);

// The box a hover shows: one label per diagnostic ("error: text"), the
// Quick Fix button running `quick_fix_action` unless that is empty
// (insensitive while the window lacks the action), then (after a separator
// when labels came before) the hover markup when it is not empty.
GtkWidget* hover_box(TessarinEditorView* view, const std::vector<lsp::Diagnostic>& diagnostics,
                     const std::string& quick_fix_action, int32_t offset, const std::string& markup);

// The Quick Fix button: the cursor to the hovered offset, the focus to the
// text, then the action.
void on_hover_quick_fix_clicked(const base::WeakRef<TessarinEditorView>& view, int32_t offset,
                                const std::string& action);

}  // namespace tessarin::editor
