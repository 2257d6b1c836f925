#include "editor/debug/breakpoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/gobject.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

const base::ObjectSlot<BreakpointsChanged> BREAKPOINTS_CHANGED{"tessarin-breakpoints-changed"};

// A filled red disc with a soft one-pixel edge, 32 × 32 RGBA.
base::Ref<GdkPixbuf> breakpoint_icon() {
    constexpr int SIZE = 32;
    constexpr int STRIDE = SIZE * 4;
    auto* data = static_cast<guchar*>(g_malloc(STRIDE * SIZE));
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            guchar* px = data + y * STRIDE + x * 4;
            const double d = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5));
            // Opacity falls from full to none over the last pixel before radius 12.66 around the
            // centre at 15.5. Pixel (27, 15) lies 11.51 away and is clamped to alpha 255; (28, 15)
            // lies 12.51 away, which leaves 0.15 and alpha 38.
            const double a = std::min(std::max(12.66 - d, 0.0), 1.0) * 255.0;
            px[0] = 217;
            px[1] = 48;
            px[2] = 48;
            px[3] = static_cast<guchar>(a);
        }
    }
    // The bytes object takes over the block and frees it with g_free, so it must come from
    // g_malloc. The pixbuf keeps its own reference, and the unref below gives up only this
    // function's.
    GBytes* bytes = g_bytes_new_take(data, STRIDE * SIZE);
    auto pixbuf =
        base::adopt_ref(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, SIZE, SIZE, STRIDE));
    g_bytes_unref(bytes);
    return pixbuf;
}

void remove_marks(GtkSourceBuffer* buffer, const char* category) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(buffer), &start, &end);
    gtk_source_buffer_remove_source_marks(buffer, &start, &end, category);
}

// A mark at the start of line `line` (from 1) when the line exists.
void mark_line(GtkSourceBuffer* buffer, uint32_t line, const char* category) {
    if (line < 1 || line > uint32_t(gtk_text_buffer_get_line_count(GTK_TEXT_BUFFER(buffer)))) return;
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(GTK_TEXT_BUFFER(buffer), &at, int(line - 1));
    gtk_source_buffer_create_source_mark(buffer, nullptr, category, &at);
}

// The lines (from 1) holding a mark of the category, ascending; walks the
// marks rather than every line, so a long file with few marks costs little.
std::vector<uint32_t> marked_lines(GtkSourceBuffer* buffer, const char* category) {
    std::vector<uint32_t> lines;
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(GTK_TEXT_BUFFER(buffer), &at);
    auto note = [&](const GtkTextIter& iter) {
        const uint32_t line = uint32_t(gtk_text_iter_get_line(&iter)) + 1;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    };
    // The walk below moves past marks at the very start.
    GSList* first = gtk_source_buffer_get_source_marks_at_iter(buffer, &at, category);
    if (first) note(at);
    g_slist_free(first);
    while (gtk_source_buffer_forward_iter_to_source_mark(buffer, &at, category)) note(at);
    return lines;
}

}  // namespace

void install_breakpoint_categories(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    auto breakpoint = base::adopt_ref(gtk_source_mark_attributes_new());
    gtk_source_mark_attributes_set_pixbuf(breakpoint.get(), breakpoint_icon().get());
    const GdkRGBA breakpoint_line{0.85f, 0.2f, 0.2f, 0.16f};
    gtk_source_mark_attributes_set_background(breakpoint.get(), &breakpoint_line);
    gtk_source_view_set_mark_attributes(text, BREAKPOINT_CATEGORY, breakpoint.get(), 20);
    auto execution = base::adopt_ref(gtk_source_mark_attributes_new());
    gtk_source_mark_attributes_set_icon_name(execution.get(), "go-next-symbolic");
    const GdkRGBA execution_line{0.95f, 0.78f, 0.2f, 0.32f};
    gtk_source_mark_attributes_set_background(execution.get(), &execution_line);
    // Priority 30 against 20 draws the arrow over the disc when the program pauses on a
    // breakpoint.
    gtk_source_view_set_mark_attributes(text, EXECUTION_CATEGORY, execution.get(), 30);
}

// The pointers carry no references and are good only while the buffer keeps the marks. Freeing the
// list frees its links, not the marks.
std::vector<GtkSourceMark*> breakpoint_marks_at_line(GtkSourceBuffer* buffer, int32_t line) {
    std::vector<GtkSourceMark*> marks;
    GSList* list = gtk_source_buffer_get_source_marks_at_line(buffer, line, BREAKPOINT_CATEGORY);
    for (GSList* item = list; item; item = item->next) marks.push_back(GTK_SOURCE_MARK(item->data));
    g_slist_free(list);
    return marks;
}

void toggle_breakpoint(TessarinEditorView* view, int32_t line) {
    auto buffer = source_buffer(view);
    if (!buffer || line < 0) return;
    GtkTextBuffer* text = GTK_TEXT_BUFFER(buffer.get());
    GtkTextIter at;
    if (!gtk_text_buffer_get_iter_at_line(text, &at, line)) return;
    const auto marks = breakpoint_marks_at_line(buffer.get(), line);
    if (marks.empty()) {
        gtk_source_buffer_create_source_mark(buffer.get(), nullptr, BREAKPOINT_CATEGORY, &at);
    } else {
        for (GtkSourceMark* mark : marks) gtk_text_buffer_delete_mark(text, GTK_TEXT_MARK(mark));
    }
    // A copy: the hook may replace itself.
    if (const BreakpointsChanged* hook = BREAKPOINTS_CHANGED.find(view); hook && *hook) {
        BreakpointsChanged call = *hook;
        call(view);
    }
}

void set_breakpoint_marks(TessarinEditorView* view, const std::vector<uint32_t>& lines) {
    auto buffer = source_buffer(view);
    if (!buffer) return;
    // Only this category is cleared, so the execution mark stays. A line listed twice gets two
    // marks, which breakpoint_lines gives once and one toggle removes together.
    remove_marks(buffer.get(), BREAKPOINT_CATEGORY);
    for (uint32_t line : lines) mark_line(buffer.get(), line, BREAKPOINT_CATEGORY);
}

std::vector<uint32_t> breakpoint_lines(TessarinEditorView* view) {
    auto buffer = source_buffer(view);
    if (!buffer) return {};
    return marked_lines(buffer.get(), BREAKPOINT_CATEGORY);
}

void set_execution_mark(TessarinEditorView* view, std::optional<uint32_t> line) {
    auto buffer = source_buffer(view);
    if (!buffer) return;
    // Removing first keeps at most one execution mark; a line of 0 or past the end therefore
    // leaves none.
    remove_marks(buffer.get(), EXECUTION_CATEGORY);
    if (line) mark_line(buffer.get(), *line, EXECUTION_CATEGORY);
}

std::optional<uint32_t> execution_line(TessarinEditorView* view) {
    auto buffer = source_buffer(view);
    if (!buffer) return std::nullopt;
    const auto lines = marked_lines(buffer.get(), EXECUTION_CATEGORY);
    if (lines.empty()) return std::nullopt;
    return lines.front();
}

void set_breakpoints_changed_hook(TessarinEditorView* view, BreakpointsChanged hook) {
    // An empty function stays in the slot, so toggle_breakpoint tests the function as well as the
    // pointer: calling an empty std::function throws.
    BREAKPOINTS_CHANGED.get(view) = std::move(hook);
}

}  // namespace tessarin::editor
