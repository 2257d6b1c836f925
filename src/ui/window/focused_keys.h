#pragma once
// The keyboard belongs to the widget that has it. The application's
// accelerators are the window's, and GTK runs them before the focused widget
// sees the key: without this, Ctrl+A and Ctrl+V typed in the Find bar would
// select and replace the document behind it, and Ctrl+C, Ctrl+D or Ctrl+W
// typed in a terminal would act on the document instead of the shell.
//
// While the keyboard is anywhere but a document's text (a bar's entry, a
// terminal, the build output, a list), a key that is some command's
// accelerator goes to the focused widget first, then to its containers,
// nearest first. A key none of them takes runs its command as usual, unless
// the command acts on the document (ActionEntry::on_document): only a key
// typed in the document runs one of those. With the keyboard in a document,
// or nowhere, the accelerators run first as before. Function keys reach the
// window's commands before any of this (dispatch_function_key). A widget
// may name commands whose keys pass it by (let_commands_pass, passing_keys.h): those run
// as in the document, and the widget never sees their keys.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ui/window/main_window.h"

namespace tessarin::ui {

// Once per window, after its features have installed their commands.
void give_keys_to_focus(MainWindow* window);

// The detailed action names ("win.paste") whose accelerators match the key
// event as the window's accelerators would, enabled in `window` or the
// application; the exact matches when there are any, else the partial ones.
std::vector<std::string> commands_for_key(MainWindow* window, GdkEvent* event);

// What give_keys_to_focus does with the key of `keys` (in a handler of the
// window's own key-pressed) when `focus` has the keyboard: a key that is some
// command's accelerator goes to `focus` and its containers first; true when
// one of them took it, or when the command would act on the document. For a
// feature whose text takes keys of its own for a while (vim's command line).
bool offer_key_to_focus(MainWindow* window, GtkEventControllerKey* keys, GtkWidget* focus);

// Whether `focus` is the text of a document, or inside it (its popups).
bool in_document_text(GtkWidget* focus);

}  // namespace tessarin::ui
