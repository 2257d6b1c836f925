/*
 * Keeps bookmarks as source marks in the buffer, with a list of references on each view, and
 * carries them over replacements of the text. Marks move with ordinary edits, so a bookmark's line
 * is read from its mark when needed. Replacing the whole text could gather them at one spot, so
 * take_line_bookmarks first notes their lines and empties the list, and restore_line_bookmarks
 * then moves the same marks back. Reloads of the document run this pair from two signals. A gutter
 * click toggles a bookmark or calls the view's breakpoint function.
 */
#include "editor/editing/bookmarks.h"

#include <algorithm>
#include <map>

#include "base/signal.h"
#include "editor/editing/apply_transform.h"
#include "editor/view/document.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"

namespace tessarin::editor {

namespace {
const base::ObjectSlot<BreakpointClick> BREAKPOINT_CLICK{"tessarin-breakpoint-click"};
}  // namespace

namespace {

const base::ObjectSlot<Bookmarks> BOOKMARKS{"tessarin-bookmarks"};

// The line of a mark of `buffer`; none for a mark deleted or elsewhere.
std::optional<int32_t> line_of(GtkTextBuffer* buffer, GtkSourceMark* mark) {
    // The list's reference keeps a mark object alive after its buffer has dropped it, and a
    // position can be asked just of the buffer that holds the mark, so both are tested first.
    GtkTextMark* m = GTK_TEXT_MARK(mark);
    if (gtk_text_mark_get_deleted(m) || gtk_text_mark_get_buffer(m) != buffer) return std::nullopt;
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, m);
    return gtk_text_iter_get_line(&at);
}

void delete_mark(GtkTextBuffer* buffer, GtkSourceMark* mark) {
    GtkTextMark* m = GTK_TEXT_MARK(mark);
    if (!gtk_text_mark_get_deleted(m) && gtk_text_mark_get_buffer(m) == buffer)
        gtk_text_buffer_delete_mark(buffer, m);
}

int32_t cursor_line(GtkTextBuffer* buffer) {
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_line(&at);
}

}  // namespace

void install_bookmark_category(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    auto attrs = base::adopt_ref(gtk_source_mark_attributes_new());
    gtk_source_mark_attributes_set_icon_name(attrs.get(), "user-bookmarks-symbolic");
    const GdkRGBA background{0.21f, 0.52f, 0.89f, 0.18f};
    gtk_source_mark_attributes_set_background(attrs.get(), &background);
    gtk_source_view_set_mark_attributes(text, BOOKMARK_CATEGORY, attrs.get(), 10);
}

Bookmarks& bookmarks(TessarinEditorView* view) {
    return BOOKMARKS.get(view);
}

void toggle_bookmark_at_line(GtkTextBuffer* buffer, Bookmarks& marks, int32_t line) {
    Bookmarks others, on_line;
    // A mark without a line equals no number and stays in the list. Joined lines can leave several
    // bookmarks on one line; a single toggle removes them all.
    for (auto& mark : marks) (line_of(buffer, mark.get()) == line ? on_line : others).push_back(mark);
    marks = std::move(others);
    if (!on_line.empty()) {
        for (auto& mark : on_line) delete_mark(buffer, mark.get());
        return;
    }
    if (line < 0 || line >= gtk_text_buffer_get_line_count(buffer) || !GTK_SOURCE_IS_BUFFER(buffer)) return;
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(buffer, &at, line);
    // The mark has no name, so any number can exist side by side; the buffer owns it and the list
    // takes a reference of its own.
    GtkSourceMark* mark =
        gtk_source_buffer_create_source_mark(GTK_SOURCE_BUFFER(buffer), nullptr, BOOKMARK_CATEGORY, &at);
    marks.push_back(base::take_ref(mark));
}

void toggle_bookmark_at_line(TessarinEditorView* view, int32_t line) {
    if (GtkTextBuffer* buffer = text_buffer(view)) toggle_bookmark_at_line(buffer, bookmarks(view), line);
}

std::optional<int32_t> bookmark_target(GtkTextBuffer* buffer, const Bookmarks& marks, int32_t cursor,
                                       bool forward) {
    std::vector<int32_t> lines;
    for (auto& mark : marks)
        if (auto line = line_of(buffer, mark.get())) lines.push_back(*line);
    if (lines.empty()) return std::nullopt;
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (forward) {
        auto next = std::upper_bound(lines.begin(), lines.end(), cursor);
        return next != lines.end() ? *next : lines.front();
    }
    auto below = std::lower_bound(lines.begin(), lines.end(), cursor);
    return below != lines.begin() ? *std::prev(below) : lines.back();
}

void go_to_bookmark(TessarinEditorView* view, bool forward) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    // Buffer lines count from 0, while go_to_line is given the number counted from 1.
    if (auto line = bookmark_target(buffer, bookmarks(view), cursor_line(buffer), forward))
        go_to_line(view, *line + 1);
}

void clear_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks) {
    for (auto& mark : marks) delete_mark(buffer, mark.get());
    marks.clear();
}

void clear_bookmarks(TessarinEditorView* view) {
    if (GtkTextBuffer* buffer = text_buffer(view)) clear_bookmarks(buffer, bookmarks(view));
}

std::vector<LineBookmark> take_line_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks) {
    std::vector<LineBookmark> all;
    for (auto& mark : std::exchange(marks, {}))
        if (auto line = line_of(buffer, mark.get())) all.push_back({*line, std::move(mark)});
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
    std::vector<LineBookmark> kept;
    for (auto& entry : all) {
        if (!kept.empty() && kept.back().line == entry.line) {
            delete_mark(buffer, entry.mark.get());
            continue;
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

void restore_line_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks, std::vector<LineBookmark> kept) {
    const int32_t last = std::max(gtk_text_buffer_get_line_count(buffer) - 1, 0);
    for (auto& entry : kept) {
        GtkTextIter at;
        if (gtk_text_buffer_get_iter_at_line(buffer, &at, std::min(entry.line, last)))
            gtk_text_buffer_move_mark(buffer, GTK_TEXT_MARK(entry.mark.get()), &at);
        marks.push_back(std::move(entry.mark));
    }
}

namespace {

struct ReloadKeeping {
    // What each reload under way took out, by the reload's number; one that
    // starts while another is under way takes out nothing more, and each
    // puts back its own.
    std::map<uint64_t, std::vector<LineBookmark>> kept;
    base::Connection reloading;
    base::Connection reloaded;
};
const base::ObjectSlot<ReloadKeeping> RELOAD_KEEPING{"tessarin-bookmarks-reload-keeping"};

}  // namespace

void keep_bookmarks_through_reloads(TessarinEditorView* view) {
    Document* document = document_of(view);
    if (!document) return;
    // The listeners are the view's: they end with it.
    ReloadKeeping& keeping = RELOAD_KEEPING.get(view);
    keeping.reloading = document->reloading.connect([view](uint64_t reload) {
        if (GtkTextBuffer* buffer = text_buffer(view))
            RELOAD_KEEPING.get(view).kept[reload] = take_line_bookmarks(buffer, bookmarks(view));
    });
    keeping.reloaded = document->reloaded.connect([view](uint64_t reload) {
        auto& kept = RELOAD_KEEPING.get(view).kept;
        auto entry = kept.find(reload);
        if (entry == kept.end()) return;
        // Moved out and erased before the marks go back, so the map holds just the reloads under
        // way and a second signal with the same number finds nothing.
        std::vector<LineBookmark> marks = std::move(entry->second);
        kept.erase(entry);
        if (GtkTextBuffer* buffer = text_buffer(view))
            restore_line_bookmarks(buffer, bookmarks(view), std::move(marks));
    });
}

void replace_all_keeping_bookmarks(GtkTextBuffer* buffer, Bookmarks& marks, GtkTextIter* start,
                                   GtkTextIter* end, std::string_view text) {
    const uint32_t offset = uint32_t(gtk_text_iter_get_offset(start));
    // Hidden text is included because replace_changed_part counts characters in this copy to find
    // buffer offsets; without folded text they would point too early.
    base::GCharPtr old_text(gtk_text_buffer_get_text(buffer, start, end, TRUE));
    std::vector<LineBookmark> kept = take_line_bookmarks(buffer, marks);
    replace_changed_part(buffer, offset, old_text.get(), text);
    restore_line_bookmarks(buffer, marks, std::move(kept));
}

void replace_all_keeping_bookmarks(TessarinEditorView* view, GtkTextBuffer* buffer, GtkTextIter* start,
                                   GtkTextIter* end, std::string_view text) {
    replace_all_keeping_bookmarks(buffer, bookmarks(view), start, end, text);
}

GutterClick gutter_click(guint button, GdkModifierType state, int n_presses) {
    // The second press of a double click comes with n_presses 2 and is ignored, so it does not
    // undo the toggle of the first.
    if (button != 1 || n_presses != 1) return GutterClick::Nothing;
    return (state & GDK_SHIFT_MASK) ? GutterClick::Breakpoint : GutterClick::Bookmark;
}

void set_breakpoint_click(TessarinEditorView* view, BreakpointClick click) {
    BREAKPOINT_CLICK.get(view) = std::move(click);
}

void connect_bookmark_gutter(TessarinEditorView* view) {
    GtkSourceView* text = text_widget(view);
    if (!text) return;
    // A strong reference held by the text widget's handler would keep the view alive; with a weak
    // one the handler does nothing once the view is gone.
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GtkSourceView*, GtkTextIter*, guint, GdkModifierType, int)>(
        text, "line-mark-activated",
        [weak](GtkSourceView*, GtkTextIter* iter, guint button, GdkModifierType state, int n_presses) {
            auto v = weak.lock();
            if (!v || !iter) return;
            const int32_t line = gtk_text_iter_get_line(iter);
            switch (gutter_click(button, state, n_presses)) {
                case GutterClick::Bookmark: toggle_bookmark_at_line(v.get(), line); break;
                case GutterClick::Breakpoint:
                    if (const BreakpointClick* click = BREAKPOINT_CLICK.find(v.get()); click && *click) {
                        // Copied before the call, since the function may set another through
                        // set_breakpoint_click and would then destroy itself while running.
                        BreakpointClick call = *click;
                        call(v.get(), line);
                    }
                    break;
                case GutterClick::Nothing: break;
            }
        });
}

}  // namespace tessarin::editor
