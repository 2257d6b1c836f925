/*
 * Keeps a window's status bar in step with the view that is active in it. Each shown document gets
 * three listeners, for cursor, text and language, and each one passes through a check that drops
 * events from views in the background. A cursor move updates position, selection and caret count
 * at once, while the word counts are only scheduled; a language change refreshes the whole bar.
 */
#include "ui/window/status_follow.h"

#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

const base::ObjectSlot<std::vector<base::Connection>> LISTENERS{"tessarin-status-follow-listeners"};

// The window's bar when the view is its active view; null otherwise.
StatusBar* bar_following(TessarinMainWindow* window, TessarinEditorView* view) {
    // Several documents stay connected at once, so without this test a change in a background view
    // would overwrite what the bar says about the active one.
    if (!window || !view || window_shell(window).active_view() != view) return nullptr;
    return status_bar_of(window);
}

void on_cursor_moved(TessarinMainWindow* window, TessarinEditorView* view, uint32_t line, uint32_t column) {
    StatusBar* bar = bar_following(window, view);
    if (!bar) return;
    set_position(bar, line, column);
    set_selected_lines(bar, editor::selected_line_count(view));
    set_cursor_count(bar, caret_count(view));
    // Scheduled and not computed here, as this runs on every cursor move.
    schedule_counts(bar, view);
}

void attach_document(WindowShell& shell, editor::Document& document) {
    auto view = document.view();
    if (!view) return;
    // The handlers hold both objects weakly, so a connection keeps neither the window nor the view
    // alive, and an event that comes after either is gone is ignored.
    base::WeakRef<TessarinMainWindow> weak_window(shell.main_window());
    base::WeakRef<TessarinEditorView> weak_view(view.get());
    auto& listeners = LISTENERS.get(view.get());
    listeners.push_back(
        document.cursor_moved.connect([weak_window, weak_view](uint32_t line, uint32_t column) {
            auto w = weak_window.lock();
            auto v = weak_view.lock();
            if (w && v) on_cursor_moved(w.get(), v.get(), line, column);
        }));
    listeners.push_back(document.changed.connect([weak_window, weak_view](const editor::TextChange&) {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        if (!w || !v) return;
        if (StatusBar* bar = bar_following(w.get(), v.get())) schedule_counts(bar, v.get());
    }));
    // A language set after the document was shown (a script's new
    // document, Set Language) is named at once.
    listeners.push_back(document.language_changed.connect([weak_window, weak_view] {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        if (!w || !v) return;
        if (StatusBar* bar = bar_following(w.get(), v.get())) update_from_view(bar, v.get());
    }));
}

}  // namespace

Feature status_follow_feature() {
    return Feature{"status-follow", nullptr, nullptr, attach_document};
}

// Fills the bar from the current tab's view without waiting for an event; it does nothing when the
// window has no tab view, bar or current view.
void refresh_status_bar(TessarinMainWindow* window) {
    if (!window) return;
    if (!tab_view_of(window) || !status_bar_of(window)) return;
    if (TessarinEditorView* view = current_view(tab_view_of(window)))
        update_from_view(status_bar_of(window), view);
}

}  // namespace tessarin::ui
