#pragma once
// The window's active view: the view that last became the current page of
// either pane. Activating one points its reports at the window
// (ui/window/view_reports.h) and tells the window shell's listeners.

#include "ui/window/main_window.h"

namespace tessarin::ui {

// The tab view's page-switched hook: makes the view the window's active
// view and tells the shell.
void on_view_activated(MainWindow* window, TessarinEditorView* view);

// Whether the view is the window's active view.
bool is_active_view(MainWindow* window, TessarinEditorView* view);

}  // namespace tessarin::ui
