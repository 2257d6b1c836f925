#pragma once
// The divider between two panes of the window (the sidebar and the
// editor, the two halves of a split).

#include <gtk/gtk.h>

namespace tessarin::ui {

// Makes the divider's handle take only the clicks on itself. A thin handle
// also takes those a few pixels either side of it, where the panes' own
// columns begin (the blame column, line numbers, a scroll bar), and starts a
// drag there; the wide kind has no such margin, and a press on the first pixel
// after the handle, which the toolkit counts as the handle's, is left to the
// pane there. It is drawn as the thin line.
void use_thin_divider(GtkPaned* paned);

}  // namespace tessarin::ui
