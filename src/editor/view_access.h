#pragma once
// How every subsystem reads and moves inside a document. None of these
// fails: a view without its text widget gives a fixed neutral result.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/gobject.h"
#include "editor/view.h"
#include "lsp/protocol.h"

namespace tessarin::editor {

// The id of the buffer's language; none without one.
std::optional<std::string> language_id(TessarinEditorView* view);

// The whole text, hidden text included; empty without a text widget.
std::string document_text(TessarinEditorView* view);

// The cursor's line and column, both from 1, in characters; (1, 1) without a text widget.
std::pair<uint32_t, uint32_t> cursor_line_column(TessarinEditorView* view);

// Sets the language with that id and remembers its display name; an unknown
// id changes nothing.
void set_language(TessarinEditorView* view, std::string_view id);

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

// The iterator for a protocol position (line from 0, column in the
// encoding's units); the buffer's end for a line past the last one.
std::optional<GtkTextIter> iter_at_position(TessarinEditorView* view, int32_t line, uint32_t column,
                                            lsp::PositionEncoding encoding);

// The protocol position of an iterator: its line from 0 and its column in
// the encoding's units over the view's text of that line (column 0 when the
// view has no text widget).
lsp::LspPosition lsp_position_of_iter(TessarinEditorView* view, const GtkTextIter* iter,
                                      lsp::PositionEncoding encoding);

// The view's buffer when it is a GtkSourceBuffer.
base::Ref<GtkSourceBuffer> source_buffer(TessarinEditorView* view);

// The view's text buffer; null once the view is disposed.
GtkTextBuffer* text_buffer(TessarinEditorView* view);

// The buffer's modified flag (false without a buffer), and setting it.
bool is_modified(TessarinEditorView* view);
void set_modified(TessarinEditorView* view, bool modified);

// An iterator at the cursor.
std::optional<GtkTextIter> cursor_iter(TessarinEditorView* view);

// Replaces the whole text as one undoable step.
void set_text(TessarinEditorView* view, std::string_view text);

struct IndentSettings {
    bool uses_tabs = false;
    int32_t width = 4;
};
// The unit one indentation level takes in the view; (false, 4) without a text widget.
IndentSettings indent_settings(TessarinEditorView* view);

// Inserts at the cursor as one user action (a selection is kept, not replaced).
void insert_at_cursor(TessarinEditorView* view, std::string_view text);

// line_text of the view's buffer; empty without a text widget.
std::string view_line_text(TessarinEditorView* view, int32_t line);

// The selected text, or the whole text without a selection.
std::string selected_or_all_text(TessarinEditorView* view);

// The number of lines a non-empty selection touches (a selection ending at
// the very start of a line counts that line); 0 without a selection.
uint32_t selected_line_count(TessarinEditorView* view);

// Puts the cursor at the start of a line from 1 (clamped) without scrolling.
void place_cursor_at_line(TessarinEditorView* view, int32_t line);

// The text of a line from 0 without its line break; empty for a line that
// does not exist.
std::string line_text(GtkTextBuffer* buffer, int32_t line);

// Replaces start..end with `text` as one undo step; `start_offset` is the
// character offset of `start`, taken before the call.
void replace_range(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, uint32_t start_offset,
                   std::string_view text);

// Scrolls the insert mark into view when the widget is mapped and has a height.
void scroll_cursor_into_view(GtkTextView* text_view);

// Whether the cursor's whole line lies inside the visible area.
bool cursor_is_visible(GtkTextView* text_view);

// Whether the two iterators lie on different lines.
bool spans_lines(const GtkTextIter* start, const GtkTextIter* end);

}  // namespace tessarin::editor
