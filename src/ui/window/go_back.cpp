/*
 * Jumps between places in files and back again, with a history kept on each window. A jump records
 * where the cursor was, opens the target through the window's installed opener and moves the
 * cursor; going back takes the newest record and opens it the same way. Without an opener neither
 * can open a file.
 */
#include "ui/window/go_back.h"

#include <algorithm>

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "text/paths.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::deque<JumpPosition>> GO_BACK_HISTORY{"tessarin-go-back-history"};
const base::ObjectSlot<LocationOpener> LOCATION_OPENER{"tessarin-location-opener"};

// Opens `path` through the window's opener; true when it became the current
// document.
bool open_for_jump(MainWindow* window, const std::filesystem::path& path) {
    // The opener returns no result, so success is judged afterwards, by whether the current tab
    // now holds the same file.
    const LocationOpener* opener = LOCATION_OPENER.find(window);
    if (!opener || !opener->open_path) return false;
    opener->open_path(window, path);
    TabView* tabs = tab_view_of(window);
    auto current = tabs ? current_path(tabs) : std::nullopt;
    return current && text::same_file(*current, path);
}

}  // namespace

std::deque<JumpPosition>& go_back_history(MainWindow* window) {
    return GO_BACK_HISTORY.get(window);
}

void set_location_opener(MainWindow* window, LocationOpener opener) {
    if (window) LOCATION_OPENER.get(window) = std::move(opener);
}

void jump_to_location(MainWindow* window, const std::filesystem::path& path, int32_t line, uint32_t column) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    if (TessarinEditorView* view = current_view(tabs)) {
        const auto& file = editor::document(view).file_path;
        // A document never saved to a file has no path to return to and is not recorded.
        if (auto cursor = editor::cursor_iter(view); file && cursor) {
            auto& history = go_back_history(window);
            // Recorded before the target opens, so the entry stays even if opening fails. With 100
            // places held, the 101st pushes out the oldest.
            history.push_back({*file, gtk_text_iter_get_offset(&*cursor)});
            while (history.size() > GO_BACK_LIMIT) history.pop_front();
        }
    }
    if (!open_for_jump(window, path)) return;
    // Asked for again, since opening the file may have changed the current view.
    TessarinEditorView* view = current_view(tabs);
    if (!view) return;
    if (const LocationOpener* opener = LOCATION_OPENER.find(window); opener && opener->go_to_line)
        opener->go_to_line(view, line, column);
    if (GtkSourceView* text_view = editor::text_widget(view)) gtk_widget_grab_focus(GTK_WIDGET(text_view));
}

void go_back(MainWindow* window) {
    auto& history = go_back_history(window);
    if (history.empty()) {
        show_status_message(window, "Nowhere to go back to");
        return;
    }
    const JumpPosition entry = history.back();
    // Removed before the file is opened: a place whose file no longer opens is used up, and the
    // next call tries the one before it.
    history.pop_back();
    if (!open_for_jump(window, entry.path)) return;
    TessarinEditorView* view = current_view(window);
    GtkSourceView* text = editor::text_widget(view);
    if (!text) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    GtkTextIter iter;
    // GTK reads -1 as the end of the text, so a negative offset is raised to 0; one past the end
    // of a file that has shrunk lands at its end.
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, std::max(entry.offset, 0));
    gtk_text_buffer_place_cursor(buffer, &iter);
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(text), gtk_text_buffer_get_insert(buffer), 0.1, FALSE, 0.0,
                                 0.5);
    gtk_widget_grab_focus(GTK_WIDGET(text));
}

}  // namespace tessarin::ui
