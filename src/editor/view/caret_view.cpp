/*
 * Extends the source view with more carets than GTK's own one and draws what GTK does not: those
 * carets, their selections and the wave under misspelled words. Each extra caret is a pair of text
 * marks in the buffer, so edits carry it along, and a list in the widget's private state names
 * them by index. Callers add, move or remove carets and then normalize, which merges overlaps,
 * sets the completion block, asks for a redraw and reports the cursor. At draw time the visible
 * lines are looked up in a sorted copy of the ranges, rebuilt when the text's or the carets'
 * change counter differs from the one it was built at.
 */
#include "editor/view/caret_view.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "editor/view/document.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"

namespace {

// An extra caret's range, lo first, by its index in the list.
struct CaretSpan {
    // Both are character offsets with lo <= hi; they are equal for a caret without a selection.
    int32_t lo = 0;
    int32_t hi = 0;
    // Valid only while the caret list keeps its order, so each function here that reorders or
    // shortens the list also bumps caret_moves.
    size_t index = 0;
    // The furthest end of this and every span before it.
    int32_t reach = 0;
};

struct CaretViewState {
    // The order carries meaning: when two carets overlap, the one nearer the front survives.
    std::vector<tessarin::editor::ExtraCaret> carets;
    std::optional<int32_t> main_preferred_x;
    // Bumped whenever an extra caret is added, moved or removed.
    uint64_t caret_moves = 0;
    // The extra carets' ranges in document order, as they were at these
    // counts; looked up by drawing, which would otherwise visit every caret.
    std::vector<CaretSpan> spans;
    // The pair is (text changes, caret moves). It is empty before the first lookup, which compares
    // unequal to any pair and so forces the first build.
    std::optional<std::pair<uint64_t, uint64_t>> spans_at;
    // Whether interactive completion is blocked because extra carets exist.
    bool completion_blocked = false;
};

}  // namespace

// GObject allocates this struct as plain zeroed memory and runs no C++ constructors, so the C++
// members sit behind a pointer that init creates and finalize deletes. The parent instance must
// stay the first field.
struct _TessarinCaretView {
    GtkSourceView parent_instance;
    CaretViewState* state;
};

G_DEFINE_FINAL_TYPE(TessarinCaretView, tessarin_caret_view, GTK_SOURCE_TYPE_VIEW)

namespace tessarin::editor {

namespace {

constexpr GdkRGBA UNDERLINE_COLOUR{0.88f, 0.11f, 0.14f, 1.0f};
// The selection is painted above the text, so it must stay translucent for the characters to show
// through.
constexpr GdkRGBA SELECTION_COLOUR{0.35f, 0.55f, 0.95f, 0.35f};
// A selection that runs on past a line's end covers its line break too.
constexpr int LINE_BREAK_WIDTH = 6;

// How many changes a buffer's text has seen, counted from the first call.
struct TextChanges {
    uint64_t changes = 0;
    // Set once the "changed" handler is connected, so that later calls do not connect a second one
    // and count each change twice.
    bool counting = false;
};
const base::ObjectSlot<TextChanges> TEXT_CHANGES{"tessarin-caret-text-changes"};

GtkTextBuffer* buffer_of(TessarinCaretView* widget) {
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
}

GtkTextIter iter_at(GtkTextBuffer* buffer, GtkTextMark* mark) {
    // The iterator is good only until the buffer's text next changes; marks are what may be kept
    // across edits.
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, mark);
    return iter;
}

// The end of the iterator's buffer line (before its line break).
GtkTextIter line_end(const GtkTextIter* at) {
    GtkTextIter end = *at;
    // On an iterator already at a line's end, GTK's call would go on to the end of the next line,
    // hence the check first.
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    return end;
}

GtkTextIter line_start(const GtkTextIter* at) {
    GtkTextIter start = *at;
    gtk_text_iter_set_line_offset(&start, 0);
    return start;
}

// The first and last positions of the lines inside the visible rectangle.
std::pair<GtkTextIter, GtkTextIter> visible_lines(GtkTextView* widget) {
    GdkRectangle rect;
    gtk_text_view_get_visible_rect(widget, &rect);
    GtkTextIter first, last;
    gtk_text_view_get_line_at_y(widget, &first, rect.y, nullptr);
    gtk_text_view_get_line_at_y(widget, &last, rect.y + rect.height, nullptr);
    // Widened to whole buffer lines, so a caret scrolled out sideways on a visible line still
    // counts as visible.
    return {line_start(&first), line_end(&last)};
}

struct Wave {
    double y0;
    double amplitude;
    double step;
};

// Places the wave so that its stroke just touches the segment's bottom. A quadratic arch reaches
// half its control point's height: for a width of 2 the amplitude is 3, the axis lies 2.5 above
// the bottom, the arches dip 1.5 below the axis, and half the stroke adds the last 1. One arch is
// then 4.7 long.
Wave wave_of(const UnderlineSegment& segment) {
    const double t = segment.width;
    const double amplitude = 1.5 * t;
    return Wave{segment.bottom - amplitude / 2 - t / 2, amplitude, 1.6 * t + 1.5};
}

// Only builds the path; the caller sets the pen and strokes it.
void add_wave(cairo_t* cr, const UnderlineSegment& segment) {
    const Wave wave = wave_of(segment);
    const double y0 = wave.y0;
    cairo_move_to(cr, segment.x0, y0);
    bool up = true;
    // A remainder of half a pixel or less gets no arch of its own. With arches of 4.7 from 0, a
    // segment ending at 9.8 stops at 9.4, while one ending at 10 gets a short third arch from 9.4
    // to 10.
    for (double x = segment.x0; x < segment.x1 - 0.5;) {
        const double next = std::min(x + wave.step, segment.x1);
        // The quadratic curve through control point c, as the cubic it equals.
        const double cx = (x + next) / 2;
        const double cy = up ? y0 - wave.amplitude : y0 + wave.amplitude;
        // A cubic equals a quadratic when its control points lie two thirds of the way from each
        // end point to the quadratic's control point.
        cairo_curve_to(cr, x + 2.0 / 3.0 * (cx - x), y0 + 2.0 / 3.0 * (cy - y0),
                       next + 2.0 / 3.0 * (cx - next), y0 + 2.0 / 3.0 * (cy - y0), next, y0);
        up = !up;
        x = next;
    }
}

void draw_underline(GtkTextView* widget, GtkSnapshot* snapshot) {
    Underline underline = misspelling_underline(widget);
    if (underline.segments.empty() || underline.width <= 0) return;
    for (const auto& segment : underline.segments) {
        // The stroke width is that of the whole pass, so all segments look equally thick, while
        // the wave's shape follows each segment's own width. Bounds and stroke must be given the
        // same width, or the surface could cut the line off.
        const graphene_rect_t bounds = underline_bounds(segment, underline.width);
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
        stroke_underline(cr, segment, underline.width);
        // The snapshot hands out a new context that the caller must release; releasing it also
        // ends the drawing on that surface.
        cairo_destroy(cr);
    }
}

void fill(GtkSnapshot* snapshot, const GdkRectangle& r, const GdkRGBA& colour) {
    graphene_rect_t rect = GRAPHENE_RECT_INIT(float(r.x), float(r.y), float(r.width), float(r.height));
    gtk_snapshot_append_color(snapshot, &colour, &rect);
}

void draw_extra_carets(TessarinCaretView* widget, GtkSnapshot* snapshot) {
    if (extra_carets(widget).empty()) return;
    GdkRGBA caret_colour;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(widget)), &caret_colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
    CaretShapes shapes = extra_caret_shapes(widget);
    // Selections go first so that the carets lie on top of them.
    for (const auto& r : shapes.selections) fill(snapshot, r, SELECTION_COLOUR);
    for (const auto& r : shapes.carets) fill(snapshot, r, caret_colour);
}

}  // namespace

}  // namespace tessarin::editor

using namespace tessarin::editor;

static void tessarin_caret_view_init(TessarinCaretView* self) {
    self->state = new CaretViewState();
}

static void caret_view_finalize(GObject* object) {
    auto* self = TESSARIN_CARET_VIEW(object);
    // Drops the list's references only; the marks leave the buffer through
    // the caret operations, not here.
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(tessarin_caret_view_parent_class)->finalize(object);
}

static void caret_view_snapshot_layer(GtkTextView* text, GtkTextViewLayer layer, GtkSnapshot* snapshot) {
    auto* parent = GTK_TEXT_VIEW_CLASS(tessarin_caret_view_parent_class);
    // The parent draws first, so the underline and carets end up over anything it puts in the same
    // layer.
    if (parent->snapshot_layer) parent->snapshot_layer(text, layer, snapshot);
    // GTK calls this once per layer; without the check the translucent selections would be painted
    // more than once.
    if (layer != GTK_TEXT_VIEW_LAYER_ABOVE_TEXT) return;
    draw_underline(text, snapshot);
    draw_extra_carets(TESSARIN_CARET_VIEW(text), snapshot);
}

static void tessarin_caret_view_class_init(TessarinCaretViewClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = caret_view_finalize;
    GTK_TEXT_VIEW_CLASS(klass)->snapshot_layer = caret_view_snapshot_layer;
}

namespace tessarin::editor {

GType caret_view_type() {
    return tessarin_caret_view_get_type();
}

GtkWidget* new_caret_view(GtkSourceBuffer* buffer) {
    return GTK_WIDGET(g_object_new(tessarin_caret_view_get_type(), "buffer", buffer, nullptr));
}

// Hands out the live list. Adding, removing or reordering through this reference does not bump
// caret_moves, so the sorted ranges would not notice; the functions below count their own changes.
std::vector<ExtraCaret>& extra_carets(TessarinCaretView* widget) {
    return widget->state->carets;
}

std::optional<int32_t>& main_preferred_x(TessarinCaretView* widget) {
    return widget->state->main_preferred_x;
}

std::optional<int32_t>& preferred_x(TessarinCaretView* widget, CaretRef caret) {
    if (caret.is_main()) return widget->state->main_preferred_x;
    // A stale index throws std::out_of_range here rather than touching another caret's memory.
    return widget->state->carets.at(*caret.index).preferred_x;
}

// Gives an empty reference for a null view, a view without a text widget, or another kind of text
// widget; callers test for that before use.
base::Ref<TessarinCaretView> caret_view(TessarinEditorView* view) {
    if (!view) return {};
    GtkSourceView* text = text_widget(view);
    if (!text || !TESSARIN_IS_CARET_VIEW(text)) return {};
    return base::take_ref(TESSARIN_CARET_VIEW(text));
}

void add_caret(TessarinCaretView* widget, const GtkTextIter* insert, const GtkTextIter* bound) {
    GtkTextBuffer* buffer = buffer_of(widget);
    ExtraCaret caret;
    // FALSE asks for right gravity: text typed at the caret pushes the mark along, so the caret
    // ends up after what was inserted.
    caret.insert = base::take_ref(gtk_text_buffer_create_mark(buffer, nullptr, insert, FALSE));
    caret.bound = base::take_ref(gtk_text_buffer_create_mark(buffer, nullptr, bound, FALSE));
    extra_carets(widget).push_back(std::move(caret));
    ++widget->state->caret_moves;
}

void move_caret_marks(TessarinCaretView* widget, CaretRef caret, const GtkTextIter* insert,
                      const GtkTextIter* bound) {
    GtkTextBuffer* buffer = buffer_of(widget);
    if (caret.is_main()) {
        // Sets both marks in one step, so no selection between the old and the new position
        // appears. caret_moves stays as it is because the sorted ranges hold extra carets only.
        gtk_text_buffer_select_range(buffer, insert, bound);
        return;
    }
    ExtraCaret& extra = extra_carets(widget).at(*caret.index);
    gtk_text_buffer_move_mark(buffer, extra.bound.get(), bound);
    gtk_text_buffer_move_mark(buffer, extra.insert.get(), insert);
    ++widget->state->caret_moves;
}

// Does not order the pair: insert comes before bound when the selection was made backwards. Both
// iterators become invalid at the next text change.
std::pair<GtkTextIter, GtkTextIter> caret_iters(TessarinCaretView* widget, CaretRef caret) {
    GtkTextBuffer* buffer = buffer_of(widget);
    if (caret.is_main())
        return {iter_at(buffer, gtk_text_buffer_get_insert(buffer)),
                iter_at(buffer, gtk_text_buffer_get_selection_bound(buffer))};
    const ExtraCaret& extra = extra_carets(widget).at(*caret.index);
    return {iter_at(buffer, extra.insert.get()), iter_at(buffer, extra.bound.get())};
}

std::pair<int32_t, int32_t> caret_offsets(TessarinCaretView* widget, CaretRef caret) {
    const auto [insert, bound] = caret_iters(widget, caret);
    return {gtk_text_iter_get_offset(&insert), gtk_text_iter_get_offset(&bound)};
}

void remove_extra_caret(TessarinCaretView* widget, size_t index) {
    auto& carets = extra_carets(widget);
    GtkTextBuffer* buffer = buffer_of(widget);
    // Taken out of the list before its marks are deleted, so the references stay held until both
    // calls are done. The indices of later carets drop by one, so a caller removing several should
    // go from the highest down.
    ExtraCaret caret = std::move(carets.at(index));
    carets.erase(carets.begin() + std::ptrdiff_t(index));
    ++widget->state->caret_moves;
    // Letting go of the reference alone would leave the mark in the buffer, which holds its own.
    gtk_text_buffer_delete_mark(buffer, caret.insert.get());
    gtk_text_buffer_delete_mark(buffer, caret.bound.get());
}

void clear_extra_carets(TessarinEditorView* view) {
    auto widget = caret_view(view);
    if (!widget) return;
    GtkTextBuffer* buffer = buffer_of(widget.get());
    std::vector<ExtraCaret> carets = std::move(extra_carets(widget.get()));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. The list is
    // already empty when the buffer announces each deleted mark.
    extra_carets(widget.get()).clear();
    ++widget->state->caret_moves;
    for (auto& caret : carets) {
        gtk_text_buffer_delete_mark(buffer, caret.insert.get());
        gtk_text_buffer_delete_mark(buffer, caret.bound.get());
    }
    // With no extra carets left, this lifts the completion block, redraws and reports the cursor.
    normalize_carets(view);
}

std::vector<bool> overlapping_carets(std::pair<int32_t, int32_t> main_range,
                                     const std::vector<std::pair<int32_t, int32_t>>& extra_ranges) {
    // The kept ranges: empty ones by position, selections by start. Kept
    // selections never overlap by more than an end point, so the one kept
    // selection that starts last before a position is the only one that can
    // contain it, and the one that starts last before a range's end the only
    // one that can reach into it.
    std::set<int32_t> points;
    std::map<int32_t, int32_t> spans;
    // Selections are keyed by start. No two kept ones share a start, since the second would have
    // overlapped the first.
    auto keep = [&](int32_t lo, int32_t hi) {
        if (lo == hi)
            points.insert(lo);
        else
            spans.emplace(lo, hi);
    };
    // With 3..8 kept, an empty caret at 3, 5 or 8 overlaps, as does a selection 7..12, but 8..12
    // only touches and stays. A kept empty caret hits a later selection only when strictly inside
    // it, so a caret at 8 and a later 3..8 both stay.
    auto overlaps = [&](int32_t a, int32_t b) {
        if (a == b) {
            if (points.count(a)) return true;
            auto it = spans.upper_bound(a);
            return it != spans.begin() && std::prev(it)->second >= a;
        }
        auto point = points.upper_bound(a);
        if (point != points.end() && *point < b) return true;
        auto it = spans.lower_bound(b);
        return it != spans.begin() && std::prev(it)->second > a;
    };
    // The main cursor is entered before any other range, which is why it can never be dropped.
    keep(std::min(main_range.first, main_range.second), std::max(main_range.first, main_range.second));
    std::vector<bool> drop(extra_ranges.size(), false);
    // A dropped range is neither remembered nor joined to its winner. With the main range 0..5, an
    // extra 4..10 is dropped, and a following 8..12 stays although it overlapped the dropped one.
    for (size_t i = 0; i < extra_ranges.size(); ++i) {
        const int32_t a = std::min(extra_ranges[i].first, extra_ranges[i].second);
        const int32_t b = std::max(extra_ranges[i].first, extra_ranges[i].second);
        if (overlaps(a, b))
            drop[i] = true;
        else
            keep(a, b);
    }
    return drop;
}

bool completion_blocked(TessarinEditorView* view) {
    auto widget = caret_view(view);
    return widget && widget->state->completion_blocked;
}

// Must follow any change to the carets, as the other operations leave merging, the completion
// block and the redraw to it. Does nothing without a caret view.
void normalize_carets(TessarinEditorView* view) {
    auto widget = caret_view(view);
    if (!widget) return;
    auto& carets = extra_carets(widget.get());
    std::vector<std::pair<int32_t, int32_t>> ranges;
    ranges.reserve(carets.size());
    for (size_t i = 0; i < carets.size(); ++i)
        ranges.push_back(caret_offsets(widget.get(), CaretRef::extra(i)));
    const std::vector<bool> drop = overlapping_carets(caret_offsets(widget.get(), CaretRef::main()), ranges);
    if (std::find(drop.begin(), drop.end(), true) != drop.end()) {
        GtkTextBuffer* buffer = buffer_of(widget.get());
        size_t kept = 0;
        for (size_t i = 0; i < carets.size(); ++i) {
            if (drop[i]) {
                // The marks must leave the buffer before their slot is overwritten or cut off,
                // since afterwards nothing here could name them.
                gtk_text_buffer_delete_mark(buffer, carets[i].insert.get());
                gtk_text_buffer_delete_mark(buffer, carets[i].bound.get());
            } else {
                // Closes the gaps in place and keeps the order. With the second of three dropped,
                // the third moves to slot 1 and the list shrinks to two.
                if (kept != i) carets[kept] = std::move(carets[i]);
                ++kept;
            }
        }
        carets.resize(kept);
        ++widget->state->caret_moves;
    }

    const bool block = !carets.empty();
    // GtkSourceView counts blocks, and each needs its own unblock, so the calls are made only when
    // the state flips.
    if (block != widget->state->completion_blocked) {
        widget->state->completion_blocked = block;
        GtkSourceCompletion* completion = gtk_source_view_get_completion(GTK_SOURCE_VIEW(widget.get()));
        if (block)
            gtk_source_completion_block_interactive(completion);
        else
            gtk_source_completion_unblock_interactive(completion);
    }
    // Runs even when nothing was merged, because the caller may have just moved a caret.
    gtk_widget_queue_draw(GTK_WIDGET(widget.get()));
    auto [line, column] = cursor_line_column(view);
    document(view).cursor_moved.emit(line, column);
}

GtkTextIter iter_at_x_on_line(GtkTextView* widget, const GtkTextIter* start, int32_t x) {
    GtkTextIter end = *start;
    // The call also returns false when it arrives at the buffer's end, and an end on another
    // buffer line is of no use here; both cases fall back to the end of the starting line.
    if (!gtk_text_view_forward_display_line_end(widget, &end) ||
        gtk_text_iter_get_line(&end) != gtk_text_iter_get_line(start))
        end = line_end(start);
    GtkTextIter best = *start;
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    GtkTextIter pos = *start;
    while (true) {
        GdkRectangle location;
        gtk_text_view_get_iter_location(widget, &pos, &location);
        const int64_t distance = std::abs(int64_t(location.x) - int64_t(x));
        // Strictly less, so the earlier of two equals stays. With positions at 0, 8 and 16 and a
        // target of 12, the result is the one at 8.
        if (distance < best_distance) {
            best_distance = distance;
            best = pos;
        }
        // Tested after measuring, so the first position to the right of x still competes before
        // the walk stops.
        if (location.x > x || gtk_text_iter_compare(&pos, &end) >= 0) break;
        // Steps by cursor positions, not characters, so the result never falls between a letter
        // and its combining mark.
        if (!gtk_text_iter_forward_cursor_position(&pos) || gtk_text_iter_compare(&pos, &end) > 0) break;
    }
    return best;
}

double underline_width(double height) {
    // A ninth of the height within limits: 18 pixels give 2, 9 pixels give 1.5 instead of 1, and
    // 36 give 3.5 instead of 4.
    return std::clamp(height / 9.0, 1.5, 3.5);
}

void stroke_underline(cairo_t* cr, const UnderlineSegment& segment, double line_width) {
    add_wave(cr, segment);
    cairo_set_line_width(cr, line_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    gdk_cairo_set_source_rgba(cr, &UNDERLINE_COLOUR);
    cairo_stroke(cr);
}

// Example: a segment from 10 to 50 with bottom 20 and width 2, stroked 2 wide, has its axis at
// 17.5, an amplitude of 3 and a pad of 2. That gives x from 8 to 52 and y from 12 to 23.
graphene_rect_t underline_bounds(const UnderlineSegment& segment, double line_width) {
    const Wave wave = wave_of(segment);
    // The curves stay within the control points' hull (y0 ± 2/3 of the
    // amplitude); round caps and joins reach half the line width beyond the
    // path; one pixel more covers antialiasing and rounding to pixels.
    const double pad = line_width / 2 + 1;
    const double x0 = std::floor(segment.x0 - pad);
    // A segment whose end lies left of its start still gets a rectangle of positive width.
    const double x1 = std::ceil(std::max(segment.x0, segment.x1) + pad);
    const double y0 = std::floor(wave.y0 - wave.amplitude - pad);
    const double y1 = std::ceil(wave.y0 + wave.amplitude + pad);
    return GRAPHENE_RECT_INIT(float(x0), float(y0), float(x1 - x0), float(y1 - y0));
}

// Walks the tagged runs between the visible corners and cuts each into segments, one per stretch
// of characters sharing a bottom edge. Without the tag or any visible run the result is empty with
// width 0, which the drawing code takes as nothing to do.
Underline misspelling_underline(GtkTextView* widget) {
    Underline result;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(widget);
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "misspelled");
    if (!tag) return result;

    GdkRectangle rect;
    gtk_text_view_get_visible_rect(widget, &rect);
    GtkTextIter start, end, corner;
    gtk_text_view_get_line_at_y(widget, &start, rect.y, nullptr);
    start = line_start(&start);
    // The corner can only move the start forward, past the part of a long line that is scrolled
    // out above or to the left.
    if (gtk_text_view_get_iter_at_location(widget, &corner, rect.x, rect.y) &&
        gtk_text_iter_compare(&corner, &start) > 0)
        start = corner;
    gtk_text_view_get_line_at_y(widget, &end, rect.y + rect.height, nullptr);
    end = line_end(&end);
    if (gtk_text_view_get_iter_at_location(widget, &corner, rect.x + rect.width, rect.y + rect.height)) {
        GtkTextIter corner_end = line_end(&corner);
        if (gtk_text_iter_compare(&corner_end, &end) < 0) end = corner_end;
    }

    // The toggle search looks only beyond the iterator. A start already inside a run must be kept,
    // or the search would land on that run's end and take the gap after it for a misspelling.
    if (!gtk_text_iter_has_tag(&start, tag) && !gtk_text_iter_forward_to_tag_toggle(&start, tag))
        return result;
    // Only grows over the pass, so a segment keeps the width reached by its own end, and the final
    // value may be larger.
    double t = 0;
    while (gtk_text_iter_compare(&start, &end) < 0) {
        GtkTextIter run_end = start;
        // No further toggle means the run lasts to the end of the text.
        if (!gtk_text_iter_forward_to_tag_toggle(&run_end, tag))
            gtk_text_buffer_get_end_iter(buffer, &run_end);
        if (gtk_text_iter_compare(&run_end, &end) > 0) run_end = end;
        std::optional<UnderlineSegment> open;
        for (GtkTextIter c = start; gtk_text_iter_compare(&c, &run_end) < 0;) {
            GdkRectangle r;
            gtk_text_view_get_iter_location(widget, &c, &r);
            t = std::max(t, underline_width(r.height));
            const double bottom = r.y + r.height;
            // A different bottom means the run wrapped onto another display line or met characters
            // of another height, so a new segment starts.
            if (open && open->bottom != bottom) {
                open->width = t;
                result.segments.push_back(*open);
                open.reset();
            }
            if (!open) open = UnderlineSegment{double(r.x), double(r.x + r.width), bottom, t};
            open->x1 = r.x + r.width;
            // False at the buffer's end; the open segment is still stored below.
            if (!gtk_text_iter_forward_char(&c)) break;
        }
        if (open) {
            open->width = t;
            result.segments.push_back(*open);
        }
        start = run_end;
        // From a run's end the next toggle is the start of the following run, so each pass of the
        // loop begins inside a tagged run.
        if (!gtk_text_iter_forward_to_tag_toggle(&start, tag)) break;
    }
    result.width = t;
    return result;
}

// The first call returns 0 whatever happened before, so the number serves only to be compared with
// an earlier one from the same buffer.
uint64_t text_changes(GtkTextBuffer* buffer) {
    TextChanges& count = TEXT_CHANGES.get(buffer);
    if (!count.counting) {
        count.counting = true;
        base::connect<void(GtkTextBuffer*)>(buffer, "changed",
                                            [](GtkTextBuffer* b) { ++TEXT_CHANGES.get(b).changes; });
    }
    return count.changes;
}

namespace {

// The extra carets whose ranges meet [from, to], in document order.
std::vector<size_t> carets_between(TessarinCaretView* widget, int32_t from, int32_t to) {
    CaretViewState& state = *widget->state;
    // Both counts are needed: an edit shifts the marks without touching caret_moves, and moving a
    // caret leaves the text count alone.
    const std::pair<uint64_t, uint64_t> now{text_changes(buffer_of(widget)), state.caret_moves};
    if (state.spans_at != now) {
        state.spans.clear();
        state.spans.reserve(state.carets.size());
        for (size_t i = 0; i < state.carets.size(); ++i) {
            const auto [a, b] = caret_offsets(widget, CaretRef::extra(i));
            state.spans.push_back(CaretSpan{std::min(a, b), std::max(a, b), i});
        }
        std::sort(state.spans.begin(), state.spans.end(),
                  [](const CaretSpan& x, const CaretSpan& y) { return x.lo < y.lo; });
        int32_t reach = std::numeric_limits<int32_t>::min();
        // As a running maximum, reach never falls along the list. Ranges 2..20, 5..6 and 8..9 all
        // get 20, so a search backwards from the last does not stop before the long first one.
        for (CaretSpan& span : state.spans) span.reach = reach = std::max(reach, span.hi);
        state.spans_at = now;
    }
    // Of the ranges starting before `from`, those reaching it lie after the
    // last whose reach falls short (merged carets never overlap, so that is
    // at most one step back).
    std::vector<size_t> found;
    // For ranges 0..4, 6..12 and 15..15 asked for 10 to 20, this lands on 15..15. The step back
    // takes in 6..12, whose reach is 12, and stops at 0..4.
    auto it = std::lower_bound(state.spans.begin(), state.spans.end(), from,
                               [](const CaretSpan& s, int32_t at) { return s.lo < at; });
    auto back = it;
    while (back != state.spans.begin() && std::prev(back)->reach >= from) --back;
    // reach may come from an earlier range, so each one passed on the way is tested by its own
    // end.
    for (; back != it; ++back)
        if (back->hi >= from) found.push_back(back->index);
    // Both ends are inclusive, so an empty caret exactly at the end of the last visible line is
    // found.
    for (; it != state.spans.end() && it->lo <= to; ++it) found.push_back(it->index);
    return found;
}

}  // namespace

// Reads line positions from the text view, so the shapes hold only for the current layout and
// scroll position; they are computed anew on each draw.
CaretShapes extra_caret_shapes(TessarinCaretView* widget) {
    CaretShapes shapes;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    GtkTextBuffer* buffer = buffer_of(widget);
    auto [first, last] = visible_lines(text);
    const std::vector<ExtraCaret>& carets = extra_carets(widget);
    for (size_t index :
         carets_between(widget, gtk_text_iter_get_offset(&first), gtk_text_iter_get_offset(&last))) {
        const ExtraCaret& caret = carets[index];
        GtkTextIter insert = iter_at(buffer, caret.insert.get());
        GtkTextIter bound = iter_at(buffer, caret.bound.get());
        GtkTextIter lo = insert, hi = bound;
        gtk_text_iter_order(&lo, &hi);
        if (gtk_text_iter_compare(&hi, &first) < 0 || gtk_text_iter_compare(&lo, &last) > 0) continue;
        // An empty caret gets no selection rectangle, only its bar.
        if (gtk_text_iter_compare(&lo, &hi) < 0) {
            // Lines above the visible ones are drawn by nobody; start at the first shown.
            GtkTextIter line = gtk_text_iter_compare(&lo, &first) < 0 ? first : line_start(&lo);
            // One rectangle per buffer line, ending at the selection's end or the last visible
            // line, so a huge selection costs no more than a screenful.
            while (gtk_text_iter_compare(&line, &hi) < 0 && gtk_text_iter_compare(&line, &last) <= 0) {
                GtkTextIter from = gtk_text_iter_compare(&lo, &line) > 0 ? lo : line;
                GtkTextIter to = line_end(&line);
                const bool ends_at_hi = gtk_text_iter_compare(&hi, &to) <= 0;
                if (ends_at_hi) to = hi;
                GdkRectangle a, b;
                gtk_text_view_get_iter_location(text, &from, &a);
                gtk_text_view_get_iter_location(text, &to, &b);
                // From x 10 to a line end at 50, the rectangle is 46 wide if the selection runs on
                // and 40 if it ends there. An empty line inside a selection still shows 6 pixels.
                int width = b.x - a.x + (ends_at_hi ? 0 : LINE_BREAK_WIDTH);
                if (width < 2) width = 1;
                int y = 0, height = 0;
                // Takes the buffer line's full height with its spacing, so the rectangles of
                // neighbouring lines meet without gaps.
                gtk_text_view_get_line_yrange(text, &from, &y, &height);
                shapes.selections.push_back(GdkRectangle{a.x, y, width, height});
                if (!gtk_text_iter_forward_line(&line)) break;
            }
        }
        GdkRectangle r;
        gtk_text_view_get_iter_location(text, &insert, &r);
        // The bar stands at the insert mark, the end that moves when a selection is extended, and
        // not always at the later end.
        shapes.carets.push_back(GdkRectangle{r.x, r.y, 2, r.height < 2 ? 1 : r.height});
    }
    return shapes;
}

}  // namespace tessarin::editor
