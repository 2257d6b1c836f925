#pragma once
// The bottom panel: a header with the current page's title and the New
// Terminal and Close Terminal buttons over a notebook of pages. Terminal
// pages run the user's shell; features register their pages by id, each
// with its title, an optional close button and an order among the others,
// bring them forward with show_page, and hear through the page-closed event
// when the user closed one. The Run command runs in a "Run" page of its own,
// replaced by the next Run.

#include <gtk/gtk.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/signal.h"

G_BEGIN_DECLS
#define TESSARIN_TYPE_TERMINAL_PANEL (tessarin_terminal_panel_get_type())
G_DECLARE_FINAL_TYPE(TessarinTerminalPanel, tessarin_terminal_panel, TESSARIN, TERMINAL_PANEL, GtkBox)
G_END_DECLS

typedef struct _VteTerminal VteTerminal;

namespace tessarin::base {
class ProcessGroups;
}

namespace tessarin::ui {

// A new panel (floating reference) with one terminal page, whose shell
// starts when the page is first shown.
TessarinTerminalPanel* new_terminal_panel();
// The notebook of the panel's pages.
GtkNotebook* terminal_panel_notebook(TessarinTerminalPanel* panel);
// The header's title: the current page's tab title.
std::string panel_title(TessarinTerminalPanel* panel);

// Adds a terminal page running the user's shell (SHELL when it is set and
// UTF-8, else /bin/bash) and selects it. A shell that cannot start leaves
// its page empty.
void new_terminal(TessarinTerminalPanel* panel);
// The terminal of each terminal page, oldest first.
std::vector<VteTerminal*> panel_terminals(TessarinTerminalPanel* panel);

// Registers `widget` as the page `id` with a tab showing `title` (and a
// close button when `closable`), placed after every page of a lower or equal
// `order`. The panel keeps its own reference to the widget while it is a
// page. An id already registered keeps its page; a widget that is a page
// under another id stays there. Neither selects the page nor shows the
// panel: show_page does. Tabs show while there is more than one page.
void add_page(TessarinTerminalPanel* panel, std::string_view id, std::string_view title, GtkWidget* widget,
              bool closable = false, int order = 0);
// Selects the page `id`, sets the title and shows the panel, leaving the
// keyboard focus where it is; false when no such page is registered.
bool show_page(TessarinTerminalPanel* panel, std::string_view id);
// Adds `page` under the id `label` unless it is a page already, selects it
// and shows the panel.
void show_page(TessarinTerminalPanel* panel, GtkWidget* page, const char* label);
// Takes the page `id` out of the panel; nothing when there is none. The
// page-closed event is not raised: the caller knows.
void remove_page(TessarinTerminalPanel* panel, std::string_view id);
// Gives the keyboard to the current page (its terminal, say).
void focus_current_page(TessarinTerminalPanel* panel);
// Whether `id` is a page, the current one, and the panel and every
// ancestor of it are visible.
bool is_page_current(TessarinTerminalPanel* panel, std::string_view id);
bool is_page_current(TessarinTerminalPanel* panel, GtkWidget* page);
// The widget of page `id`; null when there is none.
GtkWidget* page_widget(TessarinTerminalPanel* panel, std::string_view id);

// Raised with the page's id after the user closed it with its close button
// (the page is already out of the panel).
[[nodiscard]] base::Connection on_page_closed(TessarinTerminalPanel* panel,
                                              std::function<void(const std::string& id)> listener);

// --- Run ------------------------------------------------------------------------

// The id of the Run page.
inline constexpr std::string_view RUN_PAGE_ID = "run";

// Where the panel lists the process group of each Run while it runs, for
// the application to stop at its end; none by default.
void set_process_groups(TessarinTerminalPanel* panel, base::ProcessGroups* groups);

// Stops the previous Run (SIGTERM to its group) and runs `command` with
// `/bin/sh -c` in `folder`, in a new "Run" page that replaces the old one
// and takes the focus. The page starts with the command in bold and ends
// with "[Finished.]", "[Exited with code N.]" or "[Stopped.]"; a command
// that cannot start says "[Could not run the program: …]" there.
void run_in_terminal(TessarinTerminalPanel* panel, const std::string& command, const std::string& folder);
// The terminal of the current Run page; null before the first Run.
VteTerminal* run_terminal(TessarinTerminalPanel* panel);
// The process group of the command running in the Run page; 0 when none.
pid_t run_pid(TessarinTerminalPanel* panel);
// Takes the running command's group (0 when none) and sends it SIGTERM.
void stop_run(TessarinTerminalPanel* panel);

// The text VTE shows at the end of a run for `wait_status`.
std::string run_end_text(int wait_status);

}  // namespace tessarin::ui
