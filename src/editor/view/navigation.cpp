#include "editor/view/navigation.h"

#include <algorithm>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/widget.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// Frames without a change of the text's height after which its layout counts
// as settled.
constexpr int SETTLED_FRAMES = 5;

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
    scroll_cursor_into_view(text);
    // Not laid out yet (a document opened at start-up), or laid out only
    // around the screen: the lines above the cursor are measured in the
    // background, and each one measured pushes it further down, off the
    // screen. Keep bringing it back from the frame clock until the text's
    // height has stayed the same for a few frames, for at most 600 frames.
    base::add_tick_callback(
        GTK_WIDGET(text), [tries = 0, steady = 0, last = -1.0](GtkWidget* widget) mutable {
            auto* text_view = GTK_TEXT_VIEW(widget);
            GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
            const double height = adjustment ? gtk_adjustment_get_upper(adjustment) : 0.0;
            steady = height == last ? steady + 1 : 0;
            last = height;
            const bool visible = cursor_is_visible(text_view);
            if ((visible && steady >= SETTLED_FRAMES) || tries > 599) return false;
            ++tries;
            // After the frame: scrolling inside the frame clock's update
            // moves the scroll bars while they have no allocation.
            if (!visible)
                base::queue_on_main([weak = base::WeakRef<GtkTextView>(text_view)] {
                    if (auto t = weak.lock()) scroll_cursor_into_view(t.get());
                });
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
    scroll_insert_mark(text);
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

}  // namespace tessarin::editor
