#include "ui/window/view_reports.h"

#include <string>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view_parts.h"
#include "ui/window/main_window.h"
#include "ui/documents/watch.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

// The view's one connection to the window it reports to; a new window's
// connection replaces it, and it ends with the view.
const base::ObjectSlot<base::Connection> SETTINGS_REPORT{"tessarin-view-settings-report"};

}  // namespace

void direct_view_reports(TessarinMainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return;
    base::WeakRef<TessarinMainWindow> weak_window(window);
    base::WeakRef<TessarinEditorView> weak_view(view);
    // Any view of the window may report, not only the active one.
    editor::set_status_hook(view, [weak_window](const std::string& text) {
        if (auto w = weak_window.lock()) show_status_message(w.get(), text);
    });
    SETTINGS_REPORT.get(view) = editor::document(view).settings_changed.connect([weak_window, weak_view] {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        if (w && v && window_shell(w.get()).active_view() == v.get())
            sync_document_action_states(w.get(), v.get());
    });
}

}  // namespace tessarin::ui
