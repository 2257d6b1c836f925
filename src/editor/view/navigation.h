#pragma once
// Moving the cursor to a line of a document and keeping it in sight, as
// every "go to" does. Nothing here fails: a view without its text widget
// stays as it is.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Puts the cursor at the start of a line counted from 1 (clamped) and
// scrolls it into view, retrying for a while when the view is not laid out yet.
void go_to_line(TessarinEditorView* view, int32_t line);

// go_to_line, then moves to the column (from 1) within the line, at most to its end.
void go_to_line_column(TessarinEditorView* view, int32_t line, std::optional<uint32_t> column);

// The buffer line (from 1) where the line `line` (from 1) starts when lines
// are counted at line feeds only, as a file's lines are when it is searched
// on disk: the buffer also starts a line at U+2029 and at a lone CR. The
// last line for a number past the end.
int32_t buffer_line_of_lf_line(GtkTextBuffer* buffer, int32_t line);

// Puts the cursor at the start of a line from 1 (clamped) without scrolling.
void place_cursor_at_line(TessarinEditorView* view, int32_t line);

// Scrolls the insert mark into view when the widget is mapped and has a height.
void scroll_cursor_into_view(GtkTextView* text_view);

// Keeps the cursor's line on screen while the text is still being measured
// (each line measured above it would push it down), until the text's height
// has settled, the user scrolls on purpose, or another place is followed.
void keep_cursor_in_view(GtkTextView* text_view);

// From now on every caret move by key or binding keeps the caret on screen
// as keep_cursor_in_view does, and taking the vertical scroll bar to its
// end keeps the text's end on screen the same way.
void follow_cursor_and_scroll_end(GtkTextView* text_view, GtkScrolledWindow* scroller);

// Whether the cursor's whole line lies inside the visible area.
bool cursor_is_visible(GtkTextView* text_view);

// Whether the text's height counts every line: until the toolkit has
// measured a line, it adds nothing to the height, and the place of every
// line below it is not known yet.
bool text_measured(GtkTextView* text_view);

}  // namespace tessarin::editor
