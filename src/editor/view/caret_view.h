#pragma once
// The text widget of every editor view: a GtkSourceView that also keeps a
// list of extra carets beside GTK's one cursor, merges carets that overlap,
// and draws the extra carets with their selections and the wavy underline
// of misspelled words.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/gobject.h"

G_DECLARE_FINAL_TYPE(TessarinCaretView, tessarin_caret_view, TESSARIN, CARET_VIEW, GtkSourceView)

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One caret besides the main cursor. Both marks are anonymous and of right
// gravity; the list holds a reference to each.
struct ExtraCaret {
    base::Ref<GtkTextMark> insert;
    base::Ref<GtkTextMark> bound;
    // The x position (buffer pixels) vertical movement keeps aiming for.
    std::optional<int32_t> preferred_x;
};

// Names one caret: the main cursor (GTK's insert and selection-bound marks)
// or an extra caret by its index in the list.
struct CaretRef {
    static CaretRef main() { return {}; }
    static CaretRef extra(size_t index) { return {index}; }
    bool is_main() const { return !index.has_value(); }
    std::optional<size_t> index;
};

GType caret_view_type();

// A new (floating) caret view showing `buffer`.
GtkWidget* new_caret_view(GtkSourceBuffer* buffer);

// The extra carets in the order they were added (not document order).
std::vector<ExtraCaret>& extra_carets(TessarinCaretView* widget);

// The remembered x position of the main cursor for vertical movement.
std::optional<int32_t>& main_preferred_x(TessarinCaretView* widget);

// The remembered x of a caret: the extra caret's or the main cursor's.
std::optional<int32_t>& preferred_x(TessarinCaretView* widget, CaretRef caret);

// The view's text widget when it has one and it is a caret view.
base::Ref<TessarinCaretView> caret_view(TessarinEditorView* view);

// Appends an extra caret with new marks at the two iterators. Neither
// merges nor redraws: callers call normalize_carets afterwards.
void add_caret(TessarinCaretView* widget, const GtkTextIter* insert, const GtkTextIter* bound);

// Moves a caret's two marks (the main cursor through select_range).
void move_caret_marks(TessarinCaretView* widget, CaretRef caret, const GtkTextIter* insert,
                      const GtkTextIter* bound);

// A caret's insert and bound marks as iterators: (insert, bound).
std::pair<GtkTextIter, GtkTextIter> caret_iters(TessarinCaretView* widget, CaretRef caret);

// The character offsets of a caret's insert and bound marks.
std::pair<int32_t, int32_t> caret_offsets(TessarinCaretView* widget, CaretRef caret);

// Removes an extra caret from the list and its marks from the buffer.
void remove_extra_caret(TessarinCaretView* widget, size_t index);

// Drops every extra caret and brings the view up to date.
void clear_extra_carets(TessarinEditorView* view);

// Which extra carets overlap the main cursor's range or an extra caret
// added before them, given each range as (lo, hi); true marks one to drop.
// Earlier carets win, the main cursor always. Touching selections both
// stay; an empty caret at a selection's end goes when the selection came
// first. O(k log k) in the number of carets.
std::vector<bool> overlapping_carets(std::pair<int32_t, int32_t> main_range,
                                     const std::vector<std::pair<int32_t, int32_t>>& extra_ranges);

// Merges overlapping carets, blocks interactive completion while extra
// carets exist (unblocks it when none are left), redraws, and reports the
// main cursor through the view's cursor-moved hook.
void normalize_carets(TessarinEditorView* view);

// Whether the view's interactive completion is blocked: it is while extra
// carets exist (normalize_carets keeps it so).
bool completion_blocked(TessarinEditorView* view);

// The cursor position on the display line starting at `line_start` whose x
// is closest to `x` (buffer pixels); of two equally close, the earlier.
GtkTextIter iter_at_x_on_line(GtkTextView* widget, const GtkTextIter* line_start, int32_t x);

// The width of the misspelling underline for characters up to `height`
// pixels high.
double underline_width(double height);

// One horizontal run of the misspelling underline on one display line.
struct UnderlineSegment {
    double x0 = 0;
    double x1 = 0;
    double bottom = 0;
    // The stroke width reached when the segment was drawn.
    double width = 0;
};
struct Underline {
    std::vector<UnderlineSegment> segments;
    // The stroke width of the whole pass; 0 when nothing is underlined.
    double width = 0;
};
// The underline of the "misspelled" runs inside the visible rectangle.
Underline misspelling_underline(GtkTextView* widget);
// The rectangle (buffer pixels) that holds the segment's wave stroked
// `line_width` wide: each segment is drawn on a surface of its own size, as
// one surface the size of the view would be cleared and composited whole on
// every frame, a cost of each typed key.
graphene_rect_t underline_bounds(const UnderlineSegment& segment, double line_width);
// Strokes the segment's wave `line_width` wide in the underline's colour.
void stroke_underline(cairo_t* cr, const UnderlineSegment& segment, double line_width);

// How many changes the buffer's text has seen, counted from the first call.
uint64_t text_changes(GtkTextBuffer* buffer);

// What the extra carets look like inside the visible rectangle, in buffer
// coordinates: the rectangles of their selections and the carets. Only the
// carets on the visible lines are looked at: their ranges are kept in
// document order until the text changes or a caret moves.
struct CaretShapes {
    std::vector<GdkRectangle> selections;
    std::vector<GdkRectangle> carets;
};
CaretShapes extra_caret_shapes(TessarinCaretView* widget);

}  // namespace tessarin::editor
