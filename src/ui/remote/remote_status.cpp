#include "ui/remote/remote_status.h"

#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "ui/remote/remote_documents.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

// The window's listener on the remote documents, ended as it closes.
const base::ObjectSlot<std::vector<base::Connection>> STATUS_LISTENERS{"tessarin-remote-status"};

void attach_status(WindowShell& shell) {
    std::shared_ptr<RemoteDocuments> documents = remote_documents_of(GTK_WIDGET(shell.main_window()));
    if (!documents) return;
    auto& listeners = STATUS_LISTENERS.get(shell.main_window());
    listeners.push_back(
        documents->status.connect([&shell](TessarinEditorView* view, const std::string& text) {
            // Every window hears every document's status; it shows its own views'.
            if (view && gtk_widget_get_root(GTK_WIDGET(view)) == GTK_ROOT(shell.gtk_window()))
                shell.show_status(text);
        }));
    listeners.push_back(shell.closed.connect([&shell] { STATUS_LISTENERS.reset(shell.main_window()); }));
}

}  // namespace

Feature remote_status_feature() {
    return Feature{"remote-status", attach_status, nullptr, nullptr};
}

}  // namespace tessarin::ui
