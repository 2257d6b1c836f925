#include "ui/build/run_command.h"

#include <errno.h>
#include <fmt/format.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/build_commands.h"
#include "ui/build/build_setup.h"
#include "ui/documents/saving.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/window/services.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

// Why a process could not make `folder` its working folder; 0 when it can.
int entry_error(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    return ::access(folder.c_str(), X_OK) == 0 ? 0 : errno;
}

}  // namespace

void run_command_in_terminal(TessarinMainWindow* window) {
    const config::BuildSetup setup = resolve_build_commands(window);
    const auto command = prepare_command(window, "Run", setup.run, setup.folder, setup.file);
    // Nothing is saved for a command that will not run; one that runs reads
    // the files, so a document still waiting for its properties is saved too.
    if (!command) return;
    // The terminal would start the command in the home folder instead of
    // one it cannot enter, and a command run in the wrong folder can
    // destroy files.
    const std::string folder = config::folder_text(setup.folder);
    if (const int error = entry_error(setup.folder)) {
        show_message_dialog(GTK_WINDOW(window), "Could Not Run the Program",
                            fmt::format("The folder {} cannot be entered: {}", folder, ::strerror(error)));
        return;
    }
    if (TabView* tabs = tab_view_of(window)) auto_save_documents(tabs, PendingProperties::Wait);
    TessarinTerminalPanel* panel = terminal_panel_of(window);
    if (!panel) return;
    // The application stops what is still running when it ends.
    if (Services* s = services_of(GTK_WIDGET(window))) set_process_groups(panel, &s->process_groups);
    run_in_terminal(panel, *command, folder);
}

Feature run_command_feature() {
    auto attach = [](WindowShell& shell) {
        shell.add_action(ActionEntry{"run"},
                         [](WindowShell& s, GVariant*) { run_command_in_terminal(s.main_window()); });
        GMenu* section = g_menu_new();
        g_menu_append(section, "Run", "win.run");
        g_menu_append(section, "Stop", "win.stop");
        add_menu_items(shell.main_window(), "Build.run", G_MENU_MODEL(section));
        g_object_unref(section);
    };
    return Feature{"run-command", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
