#include "editor/view/navigation.h"

#include <algorithm>

#include "base/gobject.h"
#include "base/signal.h"
#include "base/widget.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// How long the text's height stays the same, in frames and in time, before
// its layout counts as settled: on a loaded machine the measuring of the
// lines may pause for a few frames. The caret stops being kept on screen
// once the height has not changed for KEEP_CURSOR_US (hidden lines, which
// are never measured): a bound on the time since the measuring last moved,
// not since it began, since on a loaded machine measuring a long text
// takes longer than any fixed time.
constexpr int SETTLED_FRAMES = 5;
constexpr gint64 SETTLED_US = 500'000;
constexpr gint64 KEEP_CURSOR_US = 20'000'000;

// Whether the text's height counts every line: a line not measured yet
// counts nothing, and on a loaded machine the measuring may not have begun
// for a while after the text went in. Hidden (folded) lines count nothing
// for good; for them the caret is kept on screen until the time runs out.
bool looks_measured(GtkTextView* text, double height) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    GdkRectangle row;
    gtk_text_view_get_iter_location(text, &iter, &row);
    return height >= 0.95 * double(row.height) * gtk_text_buffer_get_line_count(buffer);
}

GtkTextView* text_of(TessarinEditorView* view) {
    GtkSourceView* text = text_widget(view);
    return text ? GTK_TEXT_VIEW(text) : nullptr;
}

// Line from 1 to a buffer line, clamped to the buffer's lines.
int clamp_line(GtkTextBuffer* buffer, int32_t line) {
    const int last = gtk_text_buffer_get_line_count(buffer) - 1;
    // Widened first: the line before the smallest 32-bit number overflows.
    return int(std::clamp<int64_t>(int64_t(line) - 1, 0, std::max(last, 0)));
}

void scroll_insert_mark(GtkTextView* text) {
    gtk_text_view_scroll_to_mark(text, gtk_text_buffer_get_insert(gtk_text_view_get_buffer(text)), 0.1, FALSE,
                                 0.0, 0.5);
}

// Moves `adjustment` by `by`, within its range.
void scroll_by(GtkAdjustment* adjustment, double by) {
    if (adjustment && by != 0)
        gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + by);
}

// `iter`'s line on screen, a tenth of the screen in from its edges, and
// with `horizontal` its place in the line too, scrolling as little as
// needed, by moving the scroll bars themselves. The toolkit's own scrolling
// waits while the text is still being measured and then lands wherever the
// measuring ends, which may be while the window is being drawn: the scroll
// bars then have no size to draw with. Moving them takes effect in the next
// layout, before anything is drawn.
void show_iter_now(GtkTextView* text, const GtkTextIter& iter, bool horizontal) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(text)) || gtk_widget_get_height(GTK_WIDGET(text)) <= 0) return;
    GdkRectangle place;
    gtk_text_view_get_iter_location(text, &iter, &place);
    int line_y = 0, line_height = 0;
    gtk_text_view_get_line_yrange(text, &iter, &line_y, &line_height);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text, &visible);
    const auto into_view = [](double start, double size, double view_start, double view_size) {
        const double margin = view_size * 0.1;
        if (start < view_start + margin) return start - (view_start + margin);
        if (start + size > view_start + view_size - margin)
            return std::min(start - (view_start + margin), start + size - (view_start + view_size - margin));
        return 0.0;
    };
    scroll_by(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text)),
              into_view(line_y, line_height, visible.y, visible.height));
    if (horizontal)
        scroll_by(gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(text)),
                  into_view(place.x, std::max(place.width, 1), visible.x, visible.width));
}

// What a view keeps on screen while its text is being measured: the caret
// after the user or a "go to" moved it, or the text's end after the user
// took the scroll bar to its end. One at a time: the newest wins, and
// scrolling on purpose ends it.
struct Follow {
    guint generation = 0;
    bool active = false;
    bool end = false;
    // A button is down on the vertical scroll bar: the user is dragging it.
    bool dragging = false;
    // The user last asked the scroll bar for its end, by a drag or by a
    // click in its trough. The lines it then shows get measured, which
    // lengthens the text: by the time the button is let go the bar is no
    // longer at its end, and after a click it may never get there, since
    // the toolkit glides the bar to the place clicked over a few frames and
    // the view, lengthened on the way, stops the glide where it is.
    bool dragged_to_end = false;
};
const base::ObjectSlot<Follow> FOLLOW("tessarin-navigation-follow");

GtkTextIter followed_iter(GtkTextView* text, bool end) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter iter;
    if (end)
        gtk_text_buffer_get_end_iter(buffer, &iter);
    else
        gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    return iter;
}

// The insert mark, or a mark that stays at the text's end.
GtkTextMark* followed_mark(GtkTextView* text, bool end) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    if (!end) return gtk_text_buffer_get_insert(buffer);
    static constexpr const char* END_MARK = "tessarin-navigation-end";
    if (GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, END_MARK)) return mark;
    GtkTextIter at;
    gtk_text_buffer_get_end_iter(buffer, &at);
    return gtk_text_buffer_create_mark(buffer, END_MARK, &at, FALSE);
}

// Marks `iter`'s line for measuring again, by a tag put on and taken off
// before anything is drawn. Only a tag that may change a line's size has
// its lines measured again.
void measure_line_again(GtkTextView* text, const GtkTextIter& iter) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    static constexpr const char* TAG = "tessarin-navigation-measure";
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), TAG);
    if (!tag) tag = gtk_text_buffer_create_tag(buffer, TAG, "scale", 1.0, nullptr);
    GtkTextIter start = iter, end = iter;
    gtk_text_iter_set_line_offset(&start, 0);
    gtk_text_iter_backward_char(&start);
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    gtk_text_iter_forward_char(&end);
    gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
    gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
}

bool iter_line_visible(GtkTextView* text, const GtkTextIter& iter) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(text)) || gtk_widget_get_height(GTK_WIDGET(text)) == 0)
        return false;
    int line_y = 0, line_height = 0;
    gtk_text_view_get_line_yrange(text, &iter, &line_y, &line_height);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text, &visible);
    // A line not measured yet has no height: it sits at the top of the
    // next line measured, on screen or not.
    return line_height > 0 && line_y >= visible.y && line_y + line_height <= visible.y + visible.height;
}

void show_cursor_now(GtkTextView* text) {
    show_iter_now(text, followed_iter(text, false), true);
}

// Whether `value` puts the vertical scroll bar at its end, where it can be
// dragged no further.
bool is_scroll_end(GtkAdjustment* adjustment, double value) {
    return value > 0 &&
           value + gtk_adjustment_get_page_size(adjustment) >= gtk_adjustment_get_upper(adjustment) - 1;
}

bool at_scroll_end(GtkAdjustment* adjustment) {
    return is_scroll_end(adjustment, gtk_adjustment_get_value(adjustment));
}

// Lines not measured yet have no height, so a place far into the text is
// reckoned from the few lines measured so far, and each line measured above
// it later pushes it down, off the screen: the toolkit keeps the top line in
// place, not the caret. Keep bringing the followed place back from the frame
// clock, before each frame's layout, until the text's height has settled.
//
// `now` scrolls at once as well; the scroll bar's own moves are answered
// from the frame clock only, since the toolkit moves the bar while it lays
// the window out, when a scroll bar moved again has no size to draw with.
void follow(GtkTextView* text, bool end, bool now, bool moved_by_key = false) {
    Follow& state = FOLLOW.get(text);
    const guint generation = ++state.generation;
    state.active = true;
    state.end = end;
    if (now) show_iter_now(text, followed_iter(text, end), !end);
    base::add_tick_callback(GTK_WIDGET(text), [generation, end, moved_by_key, steady = 0, last = -1.0,
                                               since = gint64(-1)](GtkWidget* widget) mutable {
        auto* text_view = GTK_TEXT_VIEW(widget);
        Follow& state = FOLLOW.get(widget);
        if (state.generation != generation) return false;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        const gint64 now = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
        GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
        const double height = adjustment ? gtk_adjustment_get_upper(adjustment) : 0.0;
        if (height != last) {
            steady = 0;
            since = now;
        } else {
            ++steady;
        }
        last = height;
        const GtkTextIter iter = followed_iter(text_view, end);
        const bool visible = iter_line_visible(text_view, iter);
        const bool settled =
            steady >= SETTLED_FRAMES && now - since >= SETTLED_US && looks_measured(text_view, height);
        if ((visible && settled) || now - since > KEEP_CURSOR_US) {
            state.active = false;
            return false;
        }
        // After a move by key, through a mark: the toolkit then measures
        // the lines around the caret before it scrolls there. Scrolled to
        // by its reckoned height alone, the screen would span every line
        // not measured yet between the last one measured and the caret,
        // and drawing them, their numbers and their spelling would hold the
        // window for seconds. The toolkit carries out a scroll to a mark
        // when lines of the screen need measuring again, which the caret's
        // own line is made to. Not for a "go to" nor the text's end: there
        // the toolkit would move the scroll bars while they are drawn, when
        // they have no size.
        if (!visible && !state.dragging) {
            if (moved_by_key) {
                gtk_text_view_scroll_to_mark(text_view, followed_mark(text_view, false), 0.1, FALSE, 0.0,
                                             0.0);
                measure_line_again(text_view, iter);
            } else if (end && looks_measured(text_view, height)) {
                // Every line has its height: the end's place is known. The
                // toolkit's scroll to the mark glides there, and may have
                // been stopped short by the last lines measured.
                show_iter_now(text_view, iter, false);
            } else if (end) {
                gtk_text_view_scroll_to_mark(text_view, followed_mark(text_view, true), 0.1, FALSE, 0.0, 0.0);
            } else {
                show_iter_now(text_view, iter, true);
            }
        }
        return true;
    });
}

void stop_following(GtkWidget* text) {
    Follow& state = FOLLOW.get(text);
    ++state.generation;
    state.active = false;
}

GtkRange* range_of(GtkWidget* bar) {
    for (GtkWidget* child = gtk_widget_get_first_child(bar); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_RANGE(child)) return GTK_RANGE(child);
    return nullptr;
}

}  // namespace

void place_cursor_at_line(TessarinEditorView* view, int32_t line) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(buffer, &iter, clamp_line(buffer, line));
    gtk_text_buffer_place_cursor(buffer, &iter);
}

void go_to_line(TessarinEditorView* view, int32_t line) {
    GtkTextView* text = text_of(view);
    if (!text) return;
    place_cursor_at_line(view, line);
    // Not laid out yet (a document opened at start-up), or laid out only
    // around the screen.
    keep_cursor_in_view(text);
}

void go_to_line_column(TessarinEditorView* view, int32_t line, std::optional<uint32_t> column) {
    GtkTextView* text = text_of(view);
    if (!text) return;
    go_to_line(view, line);
    if (!column || *column <= 1) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    GtkTextIter line_end = iter;
    if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
    const uint32_t length = uint32_t(gtk_text_iter_get_line_offset(&line_end));
    gtk_text_iter_set_line_offset(&iter, int(std::min(*column - 1, length)));
    gtk_text_buffer_place_cursor(buffer, &iter);
    show_cursor_now(text);
}

int32_t buffer_line_of_lf_line(GtkTextBuffer* buffer, int32_t line) {
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(buffer, &iter);
    for (int32_t passed = 1; passed < line;) {
        GtkTextIter end = iter;
        if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
        const gunichar delimiter = gtk_text_iter_get_char(&end);
        if (delimiter == '\n') {
            ++passed;
        } else if (delimiter == '\r') {
            GtkTextIter next = end;
            if (gtk_text_iter_forward_char(&next) && gtk_text_iter_get_char(&next) == '\n') ++passed;
        }
        if (!gtk_text_iter_forward_line(&iter)) break;
    }
    return gtk_text_iter_get_line(&iter) + 1;
}

void scroll_cursor_into_view(GtkTextView* text_view) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(text_view)) || gtk_widget_get_height(GTK_WIDGET(text_view)) <= 0)
        return;
    scroll_insert_mark(text_view);
}

bool cursor_is_visible(GtkTextView* text_view) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(text_view)) || gtk_widget_get_height(GTK_WIDGET(text_view)) == 0) {
        return false;
    }
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text_view);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    int line_y = 0, line_height = 0;
    gtk_text_view_get_line_yrange(text_view, &iter, &line_y, &line_height);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(text_view, &visible);
    return line_y >= visible.y && line_y + line_height <= visible.y + visible.height;
}

void keep_cursor_in_view(GtkTextView* text_view) {
    follow(text_view, false, true);
}

void follow_cursor_and_scroll_end(GtkTextView* text_view, GtkScrolledWindow* scroller) {
    GtkWidget* text = GTK_WIDGET(text_view);
    // Every key or binding that moves the caret comes through here: arrows,
    // pages, the text's ends.
    base::connect<void(GtkTextView*, GtkMovementStep, int, gboolean)>(
        text_view, "move-cursor",
        // The toolkit has just scrolled the caret on screen itself, by way
        // of the lines around it, measured first.
        [](GtkTextView* moved, GtkMovementStep, int, gboolean) { follow(moved, false, false, true); }, true);

    // Scrolling on purpose lets go of the followed place.
    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerScroll*, double, double)>(
        wheel, "scroll", [text](GtkEventControllerScroll*, double, double) -> gboolean {
            stop_following(text);
            return FALSE;
        });
    gtk_widget_add_controller(GTK_WIDGET(scroller), wheel);

    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(scroller);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(scroller);
    GtkEventController* buttons = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(buttons, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerLegacy*, GdkEvent*)>(
        buttons, "event", [text, adjustment](GtkEventControllerLegacy*, GdkEvent* event) -> gboolean {
            const GdkEventType type = gdk_event_get_event_type(event);
            Follow& state = FOLLOW.get(text);
            if (type == GDK_BUTTON_PRESS) {
                stop_following(text);
                state.dragging = true;
                state.dragged_to_end = false;
            } else if (type == GDK_BUTTON_RELEASE && state.dragging) {
                state.dragging = false;
                if ((state.dragged_to_end || at_scroll_end(adjustment)) &&
                    !text_measured(GTK_TEXT_VIEW(text)))
                    follow(GTK_TEXT_VIEW(text), true, false);
            }
            return FALSE;
        });
    gtk_widget_add_controller(bar, buttons);

    // Every place the button asks the bar for, dragged or clicked, before
    // the toolkit sets it or starts gliding there.
    if (GtkRange* range = range_of(bar))
        base::connect<gboolean(GtkRange*, GtkScrollType, double)>(
            range, "change-value", [text, adjustment](GtkRange*, GtkScrollType, double value) -> gboolean {
                Follow& state = FOLLOW.get(text);
                if (state.dragging) state.dragged_to_end = is_scroll_end(adjustment, value);
                return FALSE;
            });

    // The scroll bar's end stands for the text's end, but until every line
    // is measured it is only the end of the lines measured so far.
    base::connect<void(GtkAdjustment*)>(adjustment, "value-changed", [text](GtkAdjustment* moved) {
        Follow& state = FOLLOW.get(text);
        // What the button asked for counts, not where the bar is on the way.
        if (state.dragging) return;
        // Following the caret takes the bar to its end too (a move to the
        // text's end): the caret stays what is followed.
        if (state.active || !at_scroll_end(moved)) return;
        if (!text_measured(GTK_TEXT_VIEW(text))) follow(GTK_TEXT_VIEW(text), true, false);
    });
}

bool text_measured(GtkTextView* text_view) {
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text_view));
    return adjustment && looks_measured(text_view, gtk_adjustment_get_upper(adjustment));
}

}  // namespace tessarin::editor
