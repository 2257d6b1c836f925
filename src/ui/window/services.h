#pragma once
// The services of an application: what its windows share and what serves
// every one of them (language servers, remote documents, EditorConfig
// lookups, leave-out rules, script shortcuts, Git mark events, the
// application's shortcut state). The application object makes them when it is created and they end
// with it; windows, views and dialogs reach them through their application.
// A window's features listen to them until the window is closed.

#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <string>

#include "base/process_groups.h"
#include "base/signal.h"
#include "config/leave_out.h"
#include "config/recent_files.h"
#include "config/shortcuts.h"
#include "config/snippets_file.h"
#include "debug/client.h"
#include "editor/spelling/spell_service.h"
#include "editor/macros/macros.h"
#include "lsp/manager.h"
#include "text/editorconfig.h"
#include "ui/remote/remote_documents.h"

namespace tessarin::ui {

struct Services {
    // Shared, so that a view's open document and a pending remote operation
    // can hold them past the application without holding the application.
    std::shared_ptr<lsp::LspManager> lsp = std::make_shared<lsp::LspManager>(
        lsp::ManagerSetup{lsp::server_overrides_path(), remote_state_dir(), {}});
    // The debug adapters' clients by id, apart from the language servers'.
    std::shared_ptr<debug::DapClientRegistry> debug_clients = std::make_shared<debug::DapClientRegistry>();
    std::shared_ptr<RemoteDocuments> remote_documents = std::make_shared<RemoteDocuments>();
    // The EditorConfig cache, and the record of lookups left running on
    // workers (at most one per folder) for every window.
    std::shared_ptr<text::EditorConfigLookups> editorconfig = std::make_shared<text::EditorConfigLookups>();
    // The leave-out rules of the projects open in every window; workers
    // (Find in Files, the Go to File listing) keep it while they run.
    std::shared_ptr<config::LeaveOutRegistry> leave_out = std::make_shared<config::LeaveOutRegistry>();
    // Accelerators declared by scripts and plugin commands; replaced whole
    // when the Scripts menus are rebuilt.
    config::ShortcutMap script_shortcuts;
    // The process groups of commands run in terminal pages, stopped when
    // the application shuts down.
    base::ProcessGroups process_groups;
    // Writes the recent files list for every window, away from the main thread.
    std::shared_ptr<config::RecentFilesWriter> recent_files = std::make_shared<config::RecentFilesWriter>();
    // The snippets in use in every window's views.
    std::shared_ptr<config::SnippetLibrary> snippets = std::make_shared<config::SnippetLibrary>();
    // The installed dictionaries, the loaded ones and the personal word list.
    std::shared_ptr<editor::SpellService> spelling = editor::SpellService::from_environment();
    // Heard after a view's change marks were recomputed.
    base::Signal<> git_marks_recomputed;
    // The one macro recording and the last recorded macro, whichever window
    // and view the user works in; each view holds it too.
    std::shared_ptr<editor::MacroRecorder> macros = std::make_shared<editor::MacroRecorder>();

    // Detailed action names that apply_shortcuts last gave accelerators to.
    std::set<std::string> shortcut_actions;
    // The application's copy of the `vim_mode` setting; apply_shortcuts
    // withholds the Control accelerators vim mode needs while it is on.
    bool vim_mode = false;
    // Set when the application's first window is built, so the automatic
    // update check is considered once.
    bool update_check_scheduled = false;
};

// Gives the application its services, which it keeps until it is finalized.
// The application object calls this once, as it is created.
void attach_services(GApplication* app, std::unique_ptr<Services> services);
// The application's services; null for an application without any.
Services* services(GApplication* app);
// The services of the application of the widget's window; null for a widget
// outside any window or in a window of no application.
Services* services_of(GtkWidget* widget);

}  // namespace tessarin::ui
