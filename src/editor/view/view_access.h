#pragma once
// How every subsystem reads and edits the text of a document: its buffer,
// its text and lines, the cursor and selection, small edits as one undo
// step. Moving the cursor is in editor/view/navigation.h, protocol positions in
// editor/lsp/protocol_positions.h. None of these fails: a view without its text
// widget gives a fixed neutral result.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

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

// The text of a line from 0 without its line break; empty for a line that
// does not exist.
std::string line_text(GtkTextBuffer* buffer, int32_t line);

// Replaces start..end with `text` as one undo step; `start_offset` is the
// character offset of `start`, taken before the call.
void replace_range(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, uint32_t start_offset,
                   std::string_view text);

// Whether the two iterators lie on different lines.
bool spans_lines(const GtkTextIter* start, const GtkTextIter* end);

}  // namespace tessarin::editor
