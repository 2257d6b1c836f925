#pragma once
// The project open in a main window: opening one (with the trust prompt for
// commands the user never accepted), making it the window's project, closing
// it, the Project menu's actions, and the window-level queries that start
// from the project or the folder the user works in.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/gobject.h"
#include "config/project.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/window_project.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// A copy of the open project when `path` is none or, made absolute, lies
// inside the project's folder (component by component); otherwise none.
std::optional<config::Project> project_containing(TessarinMainWindow* window,
                                                  const std::optional<std::filesystem::path>& path);

// The folder that folder-wide commands start from: the sidebar's root when it
// is an existing folder, else the folder of the current document's file when
// it exists, else the working folder, else ".".
std::filesystem::path active_folder(TessarinMainWindow* window);

// A path the user typed: "~/" starts from the home folder, an absolute path
// stays as it is, anything else is taken inside the window's active folder.
std::filesystem::path resolve_typed_path(TessarinMainWindow* window, std::string_view typed);

// Makes `project` the window's project: its leave-out rules replace the old
// project's, it goes first in the recent projects, the sidebar shows its
// folder, the title and actions follow. Asks nothing and checks no approval.
void set_project(TessarinMainWindow* window, config::Project project);

// Takes the project away from the window: its leave-out rules are
// forgotten, the title and actions follow. Nothing without a project.
void close_window_project(TessarinMainWindow* window);

// A closing window gives back its hold on its project's leave-out rules,
// so no rules outlive the project's last window. The project stays recorded
// for the window's last session.
void release_project_rules(TessarinMainWindow* window);

// Enables Project Settings and Close Project exactly while a project is
// open, and titles the window "{name} — Tessarin" or "Tessarin".
void update_project_actions(TessarinMainWindow* window);

// A window moving to another project (or out of its project when `project`
// is none), once unsaved changes are settled.
struct ProjectSwitch {
    base::WeakRef<TessarinMainWindow> window;
    std::optional<config::Project> project;
};

// When `proceed` and the window still exists: saves its session, closes
// every document without asking, then opens the new project's session (or
// the default session when the project is closed). Otherwise nothing.
void switch_project_session(const ProjectSwitch& request, bool proceed);

// Asks about the window's unsaved documents before it switches to `project`
// (none: closes its project), then hands the request to
// switch_project_session with whether to go ahead. `done`, when given, is
// told afterwards whether the window switched; a cancelled question tells
// it false.
void confirm_switch_project(TessarinMainWindow* window, std::optional<config::Project> project,
                            std::function<void(bool switched)> done = {});

// Whether the path's extension is that of project files.
bool is_project_file(const std::filesystem::path& path);

// Opens the project file at `path` in the window: nothing but a status
// message when it is the open project already, an alert when it cannot be
// read (a file that is gone also leaves the recent projects), the trust
// prompt when its commands were never accepted, else the switch to it.
void open_project(TessarinMainWindow* window, const std::filesystem::path& path);

// Whether the project opens without the trust prompt: no commands and a
// folder at or inside the file's own folder, or commands the user accepted
// as they stand.
bool opens_without_prompt(const config::Project& project);

// The text with every control character, bidirectional control and
// zero-width character written as "\u{XXXX}", so that a prompt shows all
// that a command holds; invalid UTF-8 shown as U+FFFD.
std::string reveal_hidden_characters(std::string_view text);

// The inverse of reveal_hidden_characters for a text the user may have
// edited: each "\u{XXXX}" that names a hidden character becomes that
// character again; every other text stays as it is.
std::string restore_hidden_characters(std::string_view shown);

// How many characters of each command the trust prompt shows.
inline constexpr size_t PROMPT_COMMAND_CHARACTERS = 300;

// A command as the trust prompt shows it: trimmed, its first
// PROMPT_COMMAND_CHARACTERS characters with hidden ones revealed, and when
// it is longer "… {n} more characters" after them. A long text laid out in
// the prompt would stall the window, and the prompt comes exactly when the
// text is someone else's.
std::string cut_for_prompt(std::string_view command);

// When the prompt `alert` (a message dialog) cut a command of `project`:
// adds an expander "Show the Full Commands" that shows the whole commands,
// hidden characters revealed, in a scrolled read-only view made when it is
// first opened.
void add_full_commands_view(GtkWindow* alert, const config::Project& project);

// The trust prompt for `project`. Buttons "Cancel" (also Escape and the
// window's close button), "Open Without Its Commands" (Enter) and "Use Its
// Commands".
Alert project_commands_alert(const config::Project& project);

// The answer to the trust prompt: 1 opens the project unapproved, 2
// approves it and opens it; anything else, or a window that is gone, does
// nothing.
void on_project_commands_answer(const base::WeakRef<TessarinMainWindow>& window,
                                const config::Project& project, int answer);

// `win.open-project`: a dialog for one project file.
void show_open_project_dialog(TessarinMainWindow* window);
// Its completion: opens the chosen file, if any.
void on_open_project_chosen(TessarinMainWindow* window, const std::optional<std::filesystem::path>& chosen);

// `win.close-project`: with an open project, closes it once unsaved
// documents are settled.
void close_project(TessarinMainWindow* window);

// Binds the Project menu's actions and sets their enabled state.
void attach_project_actions(WindowShell& shell);

}  // namespace tessarin::ui
