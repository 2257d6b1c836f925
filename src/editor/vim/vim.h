#pragma once
// Vim mode of one editor view: GtkSourceView's vim input method attached to
// the text widget, its command bar under the text, and the file commands of
// the bar (":w", ":q" …) handed to the listeners of the view's file commands. Everything
// else typed into the bar is left to the input method.

#include <gtk/gtk.h>

#include <string_view>

#include "base/signal.h"
#include "editor/vim/vim_state.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

struct VimCommand;

// The vim command bar under the text: made the first time vim mode is
// switched on in a view, then kept, hidden while vim mode is off. The
// widgets are children of the view.
struct CommandBar {
    GtkBox* box = nullptr;
    GtkLabel* left = nullptr;
    GtkLabel* right = nullptr;
};
// The view's command bar; null until vim mode was first switched on.
const CommandBar* vim_command_bar(TessarinEditorView* view);

// The file commands typed in the view's command bar (":w", ":q" …), with
// the view they were typed in; a listener that carries one out sets
// `handled`.
using FileCommandSignal = base::Signal<TessarinEditorView*, const VimCommand&, bool&>;
FileCommandSignal& file_commands(TessarinEditorView* view);

// Switches vim mode of the view on or off; asking for the present state does
// nothing. Switching off leaves the text in insert (not overwrite) mode; the
// document's closing switches it off.
void set_vim_mode(TessarinEditorView* view, bool on);

// What the command bar's "execute-command" does with `command` (":w", with
// its colon): a file command goes to the view's file-command listeners,
// which tell whether it was handled. False for anything else, which vim then
// treats itself.
bool on_vim_command(TessarinEditorView* view, std::string_view command);

}  // namespace tessarin::editor
