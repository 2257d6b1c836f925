#pragma once
// A step brought back by Redo stays a step of its own in the buffer's
// history. The toolkit keeps the mark that closes a step of several edits
// (a server's rename, typing over a selection) on the Redo side when the
// step is redone, so the next edit is put into that step and one Undo then
// takes back both.

#include <gtk/gtk.h>

namespace tessarin::editor {

// Closes each step the buffer redoes: with nothing left to redo, by an
// empty user action; otherwise by bringing the next step and taking it back
// again, which leaves its closing mark behind the redone one and keeps
// every later step to redo. The cursor and selection stay where the redo
// put them.
void keep_redone_steps_apart(GtkTextBuffer* buffer);

}  // namespace tessarin::editor
