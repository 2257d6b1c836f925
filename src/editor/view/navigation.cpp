#include "editor/view/navigation.h"

#include <algorithm>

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

int cursor_line(GtkTextView* text) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_line(&iter);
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

// The caret on screen, a tenth of the screen in from its edges, scrolling
// as little as needed, by moving the scroll bars themselves. The toolkit's
// own scrolling waits while the text is still being measured and then lands
// wherever the measuring ends, which may be while the window is being drawn:
// the scroll bars then have no size to draw with. Moving them takes effect
// in the next layout, before anything is drawn.
void show_cursor_now(GtkTextView* text) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(text)) || gtk_widget_get_height(GTK_WIDGET(text)) <= 0) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    GdkRectangle cursor;
    gtk_text_view_get_iter_location(text, &iter, &cursor);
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
    scroll_by(gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(text)),
              into_view(cursor.x, std::max(cursor.width, 1), visible.x, visible.width));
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
    show_cursor_now(text);
    // Not laid out yet (a document opened at start-up), or laid out only
    // around the screen: the lines above the cursor are measured in the
    // background, and each one measured pushes it further down, off the
    // screen. Keep bringing it back from the frame clock until the text's
    // height has settled, or the user took the caret to another line.
    base::add_tick_callback(GTK_WIDGET(text), [placed = cursor_line(text), steady = 0, last = -1.0,
                                               since = gint64(-1)](GtkWidget* widget) mutable {
        auto* text_view = GTK_TEXT_VIEW(widget);
        if (cursor_line(text_view) != placed) return false;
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
        const bool visible = cursor_is_visible(text_view);
        const bool settled =
            steady >= SETTLED_FRAMES && now - since >= SETTLED_US && looks_measured(text_view, height);
        if ((visible && settled) || now - since > KEEP_CURSOR_US) return false;
        // Before this frame's layout, which then places the scroll bars.
        if (!visible) show_cursor_now(text_view);
        return true;
    });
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

bool text_measured(GtkTextView* text_view) {
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text_view));
    return adjustment && looks_measured(text_view, gtk_adjustment_get_upper(adjustment));
}

}  // namespace tessarin::editor
