#pragma once
// Vim mode of one editor view: GtkSourceView's vim input method attached to
// the text widget, its command bar under the text, and the file commands of
// the bar (":w", ":q" …) handed to the view's file-command hook. Everything
// else typed into the bar is left to the input method.

#include <gtk/gtk.h>

#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Whether vim mode is on in the view.
bool vim_mode(TessarinEditorView* view);

// Switches vim mode of the view on or off; asking for the present state does
// nothing. Switching off leaves the text in insert (not overwrite) mode.
void set_vim_mode(TessarinEditorView* view, bool on);

// True when typing inserts text: vim mode is off, or vim is in insert mode.
bool in_insert_mode(TessarinEditorView* view);

// The view's vim input method; null while vim mode is off.
GtkIMContext* vim_context(TessarinEditorView* view);

// What the command bar's "execute-command" does with `command` (":w", with
// its colon): a file command goes to the view's file-command hook, which
// tells whether it was handled. False for anything else, which vim then
// treats itself.
bool on_vim_command(TessarinEditorView* view, std::string_view command);

}  // namespace tessarin::editor
