#include "ui/lsp/completion_commands.h"

#include "base/gobject.h"
#include "editor/lsp/lsp_completion.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/window_shell.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/window/terminal.h"

namespace tessarin::ui {

void show_completions(WindowShell& shell) {
    TessarinEditorView* view = shell.current_view();
    GtkSourceView* text = editor::text_widget(view);
    if (!text) return;
    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    // Typing a letter starts an automatic request that lists nothing below
    // the providers' minimum word; showing would only filter that request
    // again. Blocking drops it, so the user's request is asked afresh, as
    // one the providers answer from the first letter.
    gtk_source_completion_block_interactive(completion);
    gtk_source_completion_unblock_interactive(completion);
    gtk_source_completion_show(completion);
}

namespace {

// The panel taking over (shown, or another of its pages brought forward by a
// build, a run or the debugger) ends the completions: the list would stay
// over the text and the panel, for keys that may no longer go to the text.
void hide_when_panel_takes_over(MainWindow* window) {
    TessarinTerminalPanel* panel = terminal_panel_of(window);
    if (!panel) return;
    base::WeakRef<MainWindow> weak(window);
    base::connect<void(GObject*, GParamSpec*)>(panel, "notify::visible", [weak](GObject* p, GParamSpec*) {
        auto w = weak.lock();
        if (w && gtk_widget_get_visible(GTK_WIDGET(p))) hide_completions(w.get());
    });
    base::connect<void(GtkNotebook*, GtkWidget*, guint)>(terminal_panel_notebook(panel), "switch-page",
                                                         [weak](GtkNotebook*, GtkWidget*, guint) {
                                                             if (auto w = weak.lock())
                                                                 hide_completions(w.get());
                                                         });
}

// The keyboard leaving the text (for a terminal, the panel, a bar's entry)
// ends its completions; a click into the list keeps the keyboard in the
// text, whose child the list is.
void hide_when_text_loses_keyboard(TessarinEditorView* view) {
    GtkSourceView* text = editor::text_widget(view);
    if (!text) return;
    GtkEventController* focus = gtk_event_controller_focus_new();
    base::connect<void(GtkEventControllerFocus*)>(focus, "leave", [](GtkEventControllerFocus* controller) {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        gtk_source_completion_hide(gtk_source_view_get_completion(GTK_SOURCE_VIEW(widget)));
    });
    gtk_widget_add_controller(GTK_WIDGET(text), focus);
}

void attach(WindowShell& shell) {
    shell.add_action(document_action("show-completions"), [](WindowShell& s, GVariant*) { show_completions(s); });
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Show Completions", "win.show-completions");
    add_menu_items(shell.main_window(), "Code.completion", G_MENU_MODEL(section.get()));
    hide_when_panel_takes_over(shell.main_window());
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    hide_when_text_loses_keyboard(view);
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(shell.main_window()));
    auto* provider = editor::attach_lsp_completion(view, lsp_service);
    // The signature hint, where the window has one, for the call just inserted.
    editor::set_on_call_inserted(provider, [weak = base::WeakRef<TessarinEditorView>(view)] {
        if (auto v = weak.lock())
            gtk_widget_activate_action(GTK_WIDGET(v.get()), "win.signature-help", nullptr);
    });
}

}  // namespace

Feature completion_feature() {
    return Feature{"completion", attach, attach_view, nullptr};
}

}  // namespace tessarin::ui
