#pragma once
// The line commands of the Edit menu (Move Line Up and Down, Duplicate
// Line, Delete Line, Toggle Comment, Indent, Unindent) and the document's
// own indentation choice (Document ▸ Indentation). They act on the main
// cursor and selection; extra carets play no part. Each view function does
// nothing for a view without its text widget.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

enum class LineDirection { Up, Down };

// Moves the cursor's line past its neighbour as one undo step. The cursor
// and the selection stay on their text, so the cursor moves with the line
// and the next press carries it further. When either line is a last line
// without a line end, the line break moves along, so the document still
// ends the way it did.
void move_line(GtkTextBuffer* buffer, LineDirection direction);
void move_line(TessarinEditorView* view, LineDirection direction);

// A copy of the cursor's line below it, in one insertion.
void duplicate_line(GtkTextBuffer* buffer);
void duplicate_line(TessarinEditorView* view);

// Deletes the cursor's line with its line end (on the last line, its text).
void delete_line(GtkTextBuffer* buffer);
void delete_line(TessarinEditorView* view);

// The line-comment prefix, a marker and a space, of a language by its
// lower-cased display name; "// " for any name not in the table.
std::string_view line_comment_prefix(std::string_view lower_language_name);

// Comments or uncomments each selected line on its own (the cursor's line
// without a selection), as one undo step: a commented line loses the
// prefix (or the bare marker), a plain one gets the prefix at column 0, a
// blank one is left alone.
void toggle_comment(GtkTextBuffer* buffer, std::string_view prefix);
void toggle_comment(TessarinEditorView* view);

// One indent unit at the start of every selected line, blank ones too.
void indent_lines(GtkTextBuffer* buffer, std::string_view unit);
void indent_lines(TessarinEditorView* view);

// Takes up to `width` leading spaces, or fewer spaces and the tab after
// them, from every selected line.
void unindent_lines(GtkTextBuffer* buffer, uint32_t width);
void unindent_lines(TessarinEditorView* view);

// The spaces and tabs at the start of `text`.
std::string leading_whitespace(std::string_view text);

// A width for `indent-width`: an optional "+" and decimal digits, 1 to 32
// (the widths the text widget takes); none for anything else.
std::optional<uint32_t> parse_indent_width(std::string_view text);

// Makes the document indent with tabs or spaces at its present width.
void set_own_indent_style(TessarinEditorView* view, bool tabs);
// Makes the document indent by `width` keeping tabs or spaces.
void set_own_indent_width(TessarinEditorView* view, uint32_t width);

}  // namespace tessarin::editor
