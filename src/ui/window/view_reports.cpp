#include "ui/window/view_reports.h"

#include <string>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view_parts.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

void direct_view_reports(TessarinMainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return;
    base::WeakRef<TessarinMainWindow> weak_window(window);
    // Any view of the window may report, not only the active one.
    editor::set_status_hook(view, [weak_window](const std::string& text) {
        if (auto w = weak_window.lock()) show_status_message(w.get(), text);
    });
}

}  // namespace tessarin::ui
