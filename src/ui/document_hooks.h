#pragma once
// How a document reports to its window. A view calls the hooks its window
// installed when its page became current; the hooks that refresh the status
// bar act only for the window's active view, so a view in the other pane or
// in the background never overwrites what the bar shows.

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "ui/main_window.h"

namespace tessarin::ui {

// The tab view's page-switched hook: makes the view the window's active
// view, attaches it to its language server and (re)installs every hook on it.
void on_view_activated(MainWindow* window, TessarinEditorView* view);

// Whether the view is the window's active view.
bool is_active_view(MainWindow* window, TessarinEditorView* view);

// The hooks' bodies, for a window and a view that are still alive.
void on_view_cursor_moved(MainWindow* window, TessarinEditorView* view, uint32_t line, uint32_t column);
void on_view_text_changed(MainWindow* window, TessarinEditorView* view);
void on_view_status_text(MainWindow* window, const std::string& text);
void sync_format_actions_if_current(MainWindow* window, TessarinEditorView* view);

}  // namespace tessarin::ui
