#include "ui/window/panel_caret.h"

#include <gtk/gtk.h>

#include <memory>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/navigation.h"
#include "editor/view/view_parts.h"
#include "ui/window/main_window.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

// A wait for the text to become shorter, from the panel's showing to its
// first layout.
struct Shrinking {
    base::WeakRef<GtkAdjustment> adjustment;
    gulong handler = 0;
    bool over = false;
};

// The window's one wait: a panel shown again replaces it.
const base::ObjectSlot<std::shared_ptr<Shrinking>> SHRINKING{"tessarin-panel-caret"};

void end(Shrinking& wait) {
    wait.over = true;
    if (auto adjustment = wait.adjustment.lock(); adjustment && wait.handler)
        g_signal_handler_disconnect(adjustment.get(), wait.handler);
    wait.handler = 0;
}

void on_panel_shown(TessarinMainWindow* window) {
    std::shared_ptr<Shrinking>& slot = SHRINKING.get(window);
    if (slot) end(*slot);
    slot.reset();
    TessarinEditorView* view = window_shell(window).active_view();
    GtkSourceView* source = view ? editor::text_widget(view) : nullptr;
    GtkTextView* text = source ? GTK_TEXT_VIEW(source) : nullptr;
    // Not laid out again yet: what is on screen is what the user saw. A
    // caret off screen stays where the user left the view.
    if (!text || !editor::cursor_is_visible(text)) return;
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text));
    if (!adjustment) return;
    auto wait = std::make_shared<Shrinking>();
    wait->adjustment.set(adjustment);
    slot = wait;
    const double page = gtk_adjustment_get_page_size(adjustment);
    // The toolkit's own scrolling works on the layout it has, the taller one:
    // the caret is brought back once the text has its new height.
    std::weak_ptr<Shrinking> weak_wait = wait;
    wait->handler = base::connect<void(GObject*, GParamSpec*)>(
        adjustment, "notify::page-size",
        [weak_wait, page, weak_text = base::WeakRef<GtkTextView>(text)](GObject* changed, GParamSpec*) {
            auto w = weak_wait.lock();
            if (!w || w->over || gtk_adjustment_get_page_size(GTK_ADJUSTMENT(changed)) >= page) return;
            w->over = true;
            // Not from inside the layout, nor from inside this handler,
            // which the ending disconnects.
            base::post_to_main([weak_wait, weak_text] {
                if (auto ended = weak_wait.lock()) end(*ended);
                if (auto t = weak_text.lock()) editor::scroll_cursor_into_view(t.get());
            });
        });
}

}  // namespace

void keep_caret_above_panel(TessarinMainWindow* window) {
    TessarinTerminalPanel* panel = terminal_panel_of(window);
    if (!panel) return;
    base::connect<void(GObject*, GParamSpec*)>(
        panel, "notify::visible",
        [weak = base::WeakRef<TessarinMainWindow>(window)](GObject* shown, GParamSpec*) {
            auto w = weak.lock();
            if (w && gtk_widget_get_visible(GTK_WIDGET(shown))) on_panel_shown(w.get());
        });
}

}  // namespace tessarin::ui
