#pragma once
// The application's language servers: one manager for every window of an
// application, made with its first use and ending with the application.

#include <gtk/gtk.h>

#include <memory>

#include "lsp/manager.h"

namespace tessarin::ui {

// The application's manager; null for an application without services.
std::shared_ptr<lsp::LspManager> lsp_manager(GApplication* app);
// The manager of the application of the widget's window; null outside one.
std::shared_ptr<lsp::LspManager> lsp_manager_of(GtkWidget* widget);
// The manager when the application made one; never makes it.
std::shared_ptr<lsp::LspManager> lsp_manager_if_made(GApplication* app);

}  // namespace tessarin::ui
