#pragma once
// The tooltips of the gutter's marks column, which every feature with marks
// shares (diagnostics, build problems, bookmarks). The toolkit's own answer
// takes the pointer's height in the column for a height in the text and
// looks only at the very start of that line: in a view scrolled down it
// reads a line far above the pointer, mostly one without marks, so no
// tooltip shows. This answer reads the line under the pointer and every
// mark on it.

#include <gtksourceview/gtksource.h>

namespace tessarin::editor {

// Makes `renderer` (the marks column of `text`'s gutter) answer its
// tooltips from the marks of the line under the pointer.
void install_mark_tooltips(GtkSourceView* text, GtkWidget* renderer);

}  // namespace tessarin::editor
