#pragma once
// Wrapping the selection in a prefix and a suffix, and toggling Markdown
// emphasis over every selected line while list markers, quotes, headings,
// rules, tables and fenced code stay as they are. Offsets inside a line are
// bytes of UTF-8 text; positions in the buffer are characters.

#include <cstddef>
#include <string>
#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

enum class EmphasisKind {
    Strong,    // "**"
    Emphasis,  // "*"
};

std::string_view emphasis_marker(EmphasisKind kind);

// Where the inline content of a Markdown line begins: after the indentation,
// block-quote markers, an ATX heading's "#"s, or a list marker with its
// optional task box, and the blanks after them. Only spaces and tabs count
// as blanks here.
size_t line_content_start(std::string_view line);

// A thematic break ("---", "* * *", "___") or a table row ("| a | b |").
bool is_rule_or_table_line(std::string_view line);

// How deeply the text is wrapped in matching "*" or "_" runs, 0 to 3:
// «*x*» 1, «__x__» 2, «***x***» 3; "*" or "**" alone 0.
int emphasis_level(std::string_view text);

// The selected text with emphasis of `kind` toggled on each line that has
// content: removed when every such line already has it, else added where it
// is missing. `starts_at_line_start` tells whether the selection begins a
// line; if not, the first line's content starts where the selection does.
// Equal to `text` when nothing changes.
std::string toggled_emphasis(std::string_view text, bool starts_at_line_start, EmphasisKind kind);

// The width of the markers to take away from around a selection that sits
// directly inside emphasis of `kind` («*» on each side of "word" in
// «*word*» for Emphasis), given the text of its line before and after it;
// 0 when the selection spans lines, has that emphasis itself, or is not
// enclosed so.
size_t enclosing_marker_width(std::string_view before, std::string_view selected, std::string_view after,
                              EmphasisKind kind);

// Wraps the selection in `prefix` and `suffix` (the cursor after the suffix),
// or inserts both at the cursor and leaves the cursor between them; one undo
// step. Nothing without a text widget.
void wrap_selection(TessarinEditorView* view, std::string_view prefix, std::string_view suffix);

// Toggles emphasis over the selected lines and selects the result (cursor at
// its end), as one undo step; a selection directly inside such emphasis
// loses the markers around it instead. Without a selection inserts the
// marker twice with the cursor between.
void toggle_emphasis(TessarinEditorView* view, EmphasisKind kind);

}  // namespace tessarin::editor
