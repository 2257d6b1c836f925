#pragma once
// How a document the toolkit cannot show whole in the usual way is shown:
// a line too long to be drawn unwrapped makes the view wrap, and a document
// too large to highlight in reasonable time is shown as plain text.
// Either way the status bar says why.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// How wide, in pixels, a line may be and still be drawn right: the
// toolkit's text layout keeps positions in 1/1024 pixel in 32 bits, so a
// line past 2^21 pixels overlaps itself; half that leaves room for wide
// characters and a larger font.
inline constexpr uint64_t LONGEST_DRAWN_LINE_PX = 1u << 20;

// A line longer than this many characters is laid out in parts of this
// length. The toolkit shapes a run of text without a change of font in one
// piece and sums its width in 1/1024 pixel in 32 bits: a run past 2^21
// pixels wide cannot be wrapped either (its width overflows, so the line
// "fits") and is drawn over itself. Parts this long stay under that width
// for any character at any font size a user picks, and keep the shaping
// buffers that the toolkit keeps for the rest of the run of the program
// to the size of one part, not of the line.
inline constexpr int LAYOUT_PART_CHARS = 16384;

// A run of text with no place to wrap at (base64, hex, a minified bundle
// without spaces) is laid out in parts of this length instead. Where a
// word is wider than a row the toolkit wraps it between characters and
// shapes the rest of its run again for every row it fills: in a part of
// LAYOUT_PART_CHARS that is thousands of rows each shaping thousands of
// characters, and in a part this short it costs about what wrapping at
// spaces does. Not shorter: the toolkit's cost of marking a part grows
// with the length of its line, so a line's parts cost its length times
// their number.
inline constexpr int UNBROKEN_PART_CHARS = 1024;

// Above this many bytes, highlighting the whole document (which the
// highlighter does in the background to the end of the text, whatever is
// shown, in time that grows faster than the text) keeps the program busy
// for longer than opening it should take.
inline constexpr size_t HIGHLIGHT_LIMIT_BYTES = size_t(4) << 20;

// The number of characters of the longest line of a UTF-8 text (lines end
// at line feeds).
size_t longest_line_chars(std::string_view text);

// What fitting a view to a text needs to know of the text. Finding it reads
// the whole text, so a worker that read a large file finds it there.
struct TextShape {
    size_t bytes = 0;
    size_t longest_line_chars = 0;
};
TextShape shape_of(std::string_view text);

// Whether a text of this many bytes is shown as plain text.
bool too_large_to_highlight(size_t bytes);

// Whether a line of `chars` characters may be too wide to draw unwrapped
// with a font of `font_points` points: counted at the width of a wide
// (East Asian) character, a little over a font's height.
bool too_long_to_draw(size_t chars, uint32_t font_points);

// Sets the view up for the text just read into it: wraps it when a line is
// too long to draw unwrapped, shows it as plain text (no language) when it
// is too large to highlight, and says so in the status bar (and the log).
// Choosing a language afterwards highlights it all the same.
void fit_view_to_text(TessarinEditorView* view, std::string_view text);
void fit_view_to_text(TessarinEditorView* view, const TextShape& shape);

// Whether the layout may wrap a line after this space: any space but the
// no-break ones.
bool is_breaking_space(gunichar c);

// Where the parts of a line of this UTF-8 text begin, in characters from
// its start, after the first at 0: none for a line of at most
// LAYOUT_PART_CHARS characters. A part is LAYOUT_PART_CHARS long, or
// UNBROKEN_PART_CHARS within a run of more than UNBROKEN_PART_CHARS
// characters without a breaking space (is_breaking_space).
std::vector<int> layout_part_starts(std::string_view line);

// Marks every other part of the view's lines longer than LAYOUT_PART_CHARS
// with a tag whose font is larger by a hair (a glyph moves by under a
// thousandth of a pixel), which ends the toolkit's run of text at every
// part. The view does this itself for the text that fitting found
// such a line in, once that text is whole (see fit_view_to_text).
void part_long_lines(TessarinEditorView* view);

// Keeps the view's lines parted as they are edited, whatever makes the edit
// (typing, paste, undo, a transform, a server or a script): after each
// change of its document the lines the change touched are parted again, or
// joined when no longer longer than LAYOUT_PART_CHARS. The view calls it
// once, when it is made.
void keep_long_lines_parted(TessarinEditorView* view);

// Shows the view's text as plain text because it is too large to highlight,
// and says so in the status bar (and the log). For a text whose guessed
// language is never set: setting it would start the highlighter.
void show_as_plain_text(TessarinEditorView* view, size_t bytes);

// The wrap mode a view takes from the word-wrap setting: wrapped whatever
// the setting while the document has a line too long to draw unwrapped.
GtkWrapMode wrap_mode_for(TessarinEditorView* view, bool word_wrap);

}  // namespace tessarin::editor
