#pragma once
// Vim mode of one editor view: GtkSourceView's vim input method attached to
// the text widget, its command bar under the text, and the file commands of
// the bar (":w", ":q" …) handed to the view's file-command hook. Everything
// else typed into the bar is left to the input method.

#include <gtk/gtk.h>

#include <string_view>

#include "editor/vim_state.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Switches vim mode of the view on or off; asking for the present state does
// nothing. Switching off leaves the text in insert (not overwrite) mode; the
// document's closing switches it off.
void set_vim_mode(TessarinEditorView* view, bool on);

// What the command bar's "execute-command" does with `command` (":w", with
// its colon): a file command goes to the view's file-command hook, which
// tells whether it was handled. False for anything else, which vim then
// treats itself.
bool on_vim_command(TessarinEditorView* view, std::string_view command);

}  // namespace tessarin::editor
