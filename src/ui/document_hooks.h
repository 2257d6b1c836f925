#pragma once
// How a document reports to its window. A view calls the hooks its window
// installed when its page became current: the status bar follows it
// (ui/status_follow.h), its messages show in the window and its format
// actions follow its document.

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

// The hooks' bodies, for a window and a view that are still alive; the
// status bar's own are in ui/status_follow.h.
void on_view_status_text(MainWindow* window, const std::string& text);
void sync_format_actions_if_current(MainWindow* window, TessarinEditorView* view);

}  // namespace tessarin::ui
