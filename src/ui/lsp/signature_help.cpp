/*
 * Ties a window to the popups of its language server. The feature is a set of callbacks that
 * capture nothing: one adds the action and its menu item to a window, the other installs the hover
 * and the signature hint on a view. Command and view setup each look the manager up through the
 * main window.
 */
#include "ui/lsp/signature_help.h"

#include "editor/lsp/hover.h"
#include "editor/lsp/lsp_view.h"
#include "editor/lsp/signature_hint.h"
#include "ui/window/actions.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

// Without a view or a manager it returns silently; later refusals give their reason in the status.
void show_signature_hint(WindowShell& shell) {
    TessarinEditorView* view = shell.current_view();
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(shell.main_window()));
    if (!view || !lsp_service) return;
    auto served = editor::lsp_view(view);
    const auto capabilities = lsp_service->capabilities_for_view(*served);
    if (!capabilities) {
        // The manager's own status text comes first; the fixed sentence shows only when it has
        // none.
        shell.show_status(
            lsp_service->status_text(served.get()).value_or("No language server is following this document"));
        return;
    }
    if (!capabilities->signature_help) {
        shell.show_status("This language server gives no signature hints");
        return;
    }
    editor::request_signature_help(view, {editor::HintTrigger::Kind::Invoked, {}});
}

Feature language_server_popups_feature() {
    Feature feature;
    feature.name = "language-server-popups";
    feature.attach = [](WindowShell& shell) {
        // Added without a prefix but reached by the menu as "win.signature-help", so both names
        // must change together.
        shell.add_action(document_action("signature-help"),
                         [](WindowShell& s, GVariant*) { show_signature_hint(s); });
        auto section = base::adopt_ref(g_menu_new());
        g_menu_append(section.get(), "Show Signature Hints", "win.signature-help");
        add_menu_items(shell.main_window(), "Code.signature-help", G_MENU_MODEL(section.get()));
    };
    feature.attach_view = [](WindowShell& shell, TessarinEditorView* view) {
        std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(shell.main_window()));
        // A view attached while there is no manager gets neither popup, and nothing here retries.
        if (!lsp_service) return;
        editor::install_lsp_hover(view, lsp_service, "win.quick-fix");
        editor::install_signature_hint(view, lsp_service);
    };
    return feature;
}

}  // namespace tessarin::ui
