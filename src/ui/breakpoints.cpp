/*
 * Keeps a window's breakpoint lines in a slot on the window object and shows them as source marks
 * of the category "breakpoint". Changing the map that `breakpoints` returns moves no marks; a view
 * follows only when `mark_breakpoints` runs for it.
 */
#include "ui/breakpoints.h"

#include <gtksourceview/gtksource.h>

#include "base/gobject.h"
#include "editor/view_access.h"
#include "text/paths.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<BreakpointLines> BREAKPOINTS{"tessarin-breakpoints"};

void mark_breakpoint_lines(TessarinEditorView* view, const std::vector<int32_t>& lines) {
    auto buffer = editor::source_buffer(view);
    if (!buffer) return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(buffer.get()), &start, &end);
    // Removes this category alone, so other marks in the buffer stay.
    gtk_source_buffer_remove_source_marks(buffer.get(), &start, &end, "breakpoint");
    const int count = gtk_text_buffer_get_line_count(GTK_TEXT_BUFFER(buffer.get()));
    for (int32_t line : lines) {
        if (line < 1 || line > count) continue;
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(GTK_TEXT_BUFFER(buffer.get()), &at, line - 1);
        gtk_source_buffer_create_source_mark(buffer.get(), nullptr, "breakpoint", &at);
    }
}

}  // namespace

BreakpointLines& breakpoints(TessarinMainWindow* window) {
    return BREAKPOINTS.get(window);
}

void mark_breakpoints(TessarinMainWindow* window, TessarinEditorView* view,
                      const std::filesystem::path& path) {
    const BreakpointLines* all = BREAKPOINTS.find(window);
    if (!all) return;
    for (const auto& [file, lines] : *all) {
        if (text::same_components(file, path)) {
            mark_breakpoint_lines(view, lines);
            return;
        }
    }
}

}  // namespace tessarin::ui
