/*
 * Remembers which view of a window was activated last. The view is stored before its reports are
 * redirected and the listeners are told, so is_active_view already answers for it there.
 */
#include "ui/window/active_view.h"

#include "ui/window/view_reports.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

bool is_active_view(MainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return false;
    return window_state(window).active_view.lock().get() == view;
}

void on_view_activated(MainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return;
    window_state(window).active_view.set(view);
    direct_view_reports(window, view);
    window_shell(window).notify_active_view(view);
}

}  // namespace tessarin::ui
