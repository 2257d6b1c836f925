/*
 * Each lookup finds an application's Services first, from the application or a widget, then asks
 * one shared slot for the manager: get makes it when missing, find does not.
 */
#include "ui/lsp/lsp_service.h"

#include "ui/remote/remote_documents.h"
#include "ui/window/services.h"

namespace tessarin::ui {

namespace {

std::shared_ptr<lsp::LspManager> make_manager() {
    // Copies of remote documents are no files of a project: no server follows them.
    return std::make_shared<lsp::LspManager>(
        lsp::ManagerSetup{lsp::server_overrides_path(), remote_state_dir(), {}});
}

// Constant because it holds only the maker; the manager is kept per Services.
const ServiceSlot<lsp::LspManager> LSP_MANAGER{&make_manager};

std::shared_ptr<lsp::LspManager> of_app(GApplication* app) {
    Services* s = services(app);
    return s ? LSP_MANAGER.get(*s) : nullptr;
}

}  // namespace

std::shared_ptr<lsp::LspManager> lsp_manager(GApplication* app) {
    return of_app(app);
}

std::shared_ptr<lsp::LspManager> lsp_manager_of(GtkWidget* widget) {
    Services* s = services_of(widget);
    return s ? LSP_MANAGER.get(*s) : nullptr;
}

// Null means either no services or no manager made yet.
std::shared_ptr<lsp::LspManager> lsp_manager_if_made(GApplication* app) {
    Services* s = services(app);
    return s ? LSP_MANAGER.find(*s) : nullptr;
}

}  // namespace tessarin::ui
