/*
 * Passes a view's caret moves and edits on to the window's status bar, dropping those of a view
 * that is not the active one and of a window without a bar.
 */
#include "ui/status_follow.h"

#include "editor/view_access.h"
#include "ui/main_window.h"
#include "ui/statusbar.h"
#include "ui/window_shell.h"

namespace tessarin::ui {

namespace {

// The window's bar when the view is its active view; null otherwise.
StatusBar* bar_following(TessarinMainWindow* window, TessarinEditorView* view) {
    if (!window || !view || window_shell(window).active_view() != view) return nullptr;
    return window_state(window).status_bar.get();
}

}  // namespace

void on_view_cursor_moved(TessarinMainWindow* window, TessarinEditorView* view, uint32_t line,
                          uint32_t column) {
    StatusBar* bar = bar_following(window, view);
    if (!bar) return;
    set_position(bar, line, column);
    set_selected_lines(bar, editor::selected_line_count(view));
    // Must follow set_selected_lines: both write the selection label, and this call leaves it
    // alone below two carets.
    set_cursor_count(bar, caret_count(view));
    schedule_counts(bar, view);
}

void on_view_text_changed(TessarinMainWindow* window, TessarinEditorView* view) {
    if (StatusBar* bar = bar_following(window, view)) schedule_counts(bar, view);
}

}  // namespace tessarin::ui
