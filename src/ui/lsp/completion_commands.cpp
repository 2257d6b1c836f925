#include "ui/lsp/completion_commands.h"

#include "base/gobject.h"
#include "editor/lsp/lsp_completion.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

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

void attach(WindowShell& shell) {
    shell.add_action(ActionEntry{"show-completions"}, [](WindowShell& s, GVariant*) { show_completions(s); });
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Show Completions", "win.show-completions");
    add_menu_items(shell.main_window(), "Code.completion", G_MENU_MODEL(section.get()));
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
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
