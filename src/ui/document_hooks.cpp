/*
 * Ties the active view to its window. on_view_activated records the view and installs callbacks on
 * it; these later call on_view_status_text for messages and sync_format_actions_if_current for
 * settings changes, and both callbacks do nothing once the window is gone.
 */
#include "ui/document_hooks.h"

#include "base/gobject.h"
#include "editor/view.h"
#include "editor/view_parts.h"
#include "ui/watch.h"
#include "ui/window_shell.h"

namespace tessarin::ui {

namespace {

using WeakWindow = base::WeakRef<MainWindow>;
using WeakView = base::WeakRef<TessarinEditorView>;

}  // namespace

bool is_active_view(MainWindow* window, TessarinEditorView* view) {
    // Without this check a null view would match a window that has no active view.
    if (!window || !view) return false;
    return window_state(window).active_view.lock().get() == view;
}

void on_view_activated(MainWindow* window, TessarinEditorView* view) {
    if (!window || !view) return;
    MainWindowState& state = window_state(window);
    editor::EditorViewState& vs = editor::view_state(view);
    WeakWindow weak_window(window);
    WeakView weak_view(view);

    state.active_view.set(view);

    editor::set_status_hook(view, [weak_window](const std::string& text) {
        if (auto w = weak_window.lock()) on_view_status_text(w.get(), text);
    });

    // The view's own state stores this callback, so a strong reference to the view would keep it
    // alive forever.
    vs.on_document_settings_changed = [weak_window, weak_view] {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        if (w && v) sync_format_actions_if_current(w.get(), v.get());
    };

    ui::sync_document_action_states(window, view);
    window_shell(window).notify_active_view(view);
}

void on_view_status_text(MainWindow* window, const std::string& text) {
    // Any view of the window may report, not only the active one.
    show_status_message(window, text);
}

void sync_format_actions_if_current(MainWindow* window, TessarinEditorView* view) {
    // Hooks stay on views left behind; their changes must not alter the active document's actions.
    if (is_active_view(window, view)) ui::sync_document_action_states(window, view);
}

}  // namespace tessarin::ui
