#pragma once
// Whether vim mode is on in a view, and vim's input method there: what the
// other key handlers ask of vim mode. Switching it on and off, its command
// bar and its file commands live in editor/vim/vim.h.

#include <gtk/gtk.h>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Present exactly while vim mode is on in the view.
struct VimState {
    base::Ref<GtkIMContext> context;
    // Feeds the context; added to the text widget in the capture phase.
    base::Ref<GtkEventController> keys;
    // The input method's texts shown in the command bar's two labels.
    base::Ref<GBinding> bar_text;
    base::Ref<GBinding> command_text;
};
inline const base::ObjectSlot<VimState> VIM{"tessarin-vim"};

// Whether vim mode is on in the view.
bool vim_mode(TessarinEditorView* view);

// True when typing inserts text: vim mode is off, or vim is in insert mode.
bool in_insert_mode(TessarinEditorView* view);

// True while the user types a command line of vim (":", "/" or "?").
bool in_command_line(TessarinEditorView* view);

// The view's vim input method; null while vim mode is off.
GtkIMContext* vim_context(TessarinEditorView* view);

}  // namespace tessarin::editor
