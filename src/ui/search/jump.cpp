#include "ui/search/jump.h"

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "text/paths.h"
#include "ui/documents/opening.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::deque<JumpPosition>> GO_BACK_HISTORY{"tessarin-go-back-history"};

}  // namespace

std::deque<JumpPosition>& go_back_history(MainWindow* window) {
    return GO_BACK_HISTORY.get(window);
}

void jump_to_location(MainWindow* window, const std::filesystem::path& path, int32_t line, uint32_t column) {
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    if (TessarinEditorView* view = current_view(tabs)) {
        const auto& file = editor::document(view).file_path;
        if (auto cursor = editor::cursor_iter(view); file && cursor) {
            auto& history = go_back_history(window);
            history.push_back({*file, gtk_text_iter_get_offset(&*cursor)});
            while (history.size() > GO_BACK_LIMIT) history.pop_front();
        }
    }
    open_path(window, path);
    auto current = current_path(tabs);
    if (!current || !text::same_file(*current, path)) return;
    TessarinEditorView* view = current_view(tabs);
    if (!view) return;
    go_to_line_when_loaded(view, line, column);
    if (GtkSourceView* text_view = editor::text_widget(view)) gtk_widget_grab_focus(GTK_WIDGET(text_view));
}

}  // namespace tessarin::ui
