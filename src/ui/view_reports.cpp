/*
 * Lets a view report to its window through two callbacks, status text and document-settings
 * changes, each dropped once its window is gone.
 */
#include "ui/view_reports.h"

#include <string>

#include "base/gobject.h"
#include "editor/view.h"
#include "editor/view_parts.h"
#include "ui/main_window.h"
#include "ui/watch.h"
#include "ui/window_shell.h"

namespace tessarin::ui {

void direct_view_reports(TessarinMainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return;
    editor::EditorViewState& vs = editor::view_state(view);
    // The callbacks are stored with the view, so they hold weak references and extend neither
    // object's life.
    base::WeakRef<TessarinMainWindow> weak_window(window);
    base::WeakRef<TessarinEditorView> weak_view(view);
    // Any view of the window may report, not only the active one.
    editor::set_status_hook(view, [weak_window](const std::string& text) {
        if (auto w = weak_window.lock()) show_status_message(w.get(), text);
    });
    vs.on_document_settings_changed = [weak_window, weak_view] {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        // The window's action states describe the active view; a change in a background tab must
        // not overwrite them.
        if (w && v && window_shell(w.get()).active_view() == v.get())
            sync_document_action_states(w.get(), v.get());
    };
}

}  // namespace tessarin::ui
