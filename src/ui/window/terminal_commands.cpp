/*
 * Toggles the bottom panel so that showing it ends in a shell, and passes the stop command on to
 * the panel. The attach hook installs the toggle action and listens to the notebook's page
 * switches, storing the last shell seen in a slot on the panel. Showing the panel reads that slot
 * back before the keyboard moves.
 */
#include "ui/window/terminal_commands.h"

#include <vte/vte.h>

#include <algorithm>
#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

// The shell the user was last in, which Toggle Terminal brings back.
struct LastShell {
    // Weak, so this record does not keep the terminal of a closed page alive.
    base::WeakRef<VteTerminal> terminal;
};

const base::ObjectSlot<LastShell> LAST_SHELL{"tessarin-last-shell"};

// The shell terminal that page `page` holds; null for a tool page.
VteTerminal* shell_of_page(TessarinTerminalPanel* panel, GtkWidget* page) {
    if (!page) return nullptr;
    for (VteTerminal* terminal : panel_terminals(panel))
        if (gtk_widget_is_ancestor(GTK_WIDGET(terminal), page)) return terminal;
    return nullptr;
}

GtkWidget* current_page(GtkNotebook* notebook) {
    const int index = gtk_notebook_get_current_page(notebook);
    return index >= 0 ? gtk_notebook_get_nth_page(notebook, index) : nullptr;
}

}  // namespace

void select_shell_page(TessarinTerminalPanel* panel) {
    GtkNotebook* notebook = terminal_panel_notebook(panel);
    if (shell_of_page(panel, current_page(notebook))) return;
    const std::vector<VteTerminal*> shells = panel_terminals(panel);
    if (shells.empty()) {
        new_terminal(panel);
        return;
    }
    // The oldest shell is the fallback. The remembered one wins only while the panel still lists
    // it: with shells A, B and C and B last used, B is chosen; once B is closed, A is.
    VteTerminal* shell = shells.front();
    if (LastShell* last = LAST_SHELL.find(panel))
        if (auto terminal = last->terminal.lock(); terminal && std::ranges::count(shells, terminal.get()))
            shell = terminal.get();
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
        if (gtk_widget_is_ancestor(GTK_WIDGET(shell), gtk_notebook_get_nth_page(notebook, i))) {
            gtk_notebook_set_current_page(notebook, i);
            return;
        }
}

void toggle_terminal(TessarinMainWindow* window) {
    TessarinTerminalPanel* panel = terminal_panel_of(window);
    if (!panel) return;
    GtkWidget* widget = GTK_WIDGET(panel);
    // Takes the ancestors into account: a panel inside a hidden parent counts as hidden.
    const bool show = !gtk_widget_is_visible(widget);
    // The command is the terminal's: a tool page left current (Debug, whose
    // first button is Continue; Build) would take the keys meant for a shell.
    if (show) select_shell_page(panel);
    gtk_widget_set_visible(widget, show);
    if (show) focus_current_page(panel);
}

void stop_running_command(TessarinMainWindow* window) {
    if (TessarinTerminalPanel* panel = terminal_panel_of(window)) stop_run(panel);
}

Feature terminal_feature() {
    auto attach = [](WindowShell& shell) {
        shell.add_action(ActionEntry{"toggle-terminal"},
                         [](WindowShell& s, GVariant*) { toggle_terminal(s.main_window()); });
        TessarinTerminalPanel* panel = terminal_panel_of(shell.main_window());
        if (!panel) return;
        // The notebook belongs to the panel, so a strong reference held by this handler would form
        // a cycle.
        base::connect<void(GtkNotebook*, GtkWidget*, guint)>(
            terminal_panel_notebook(panel), "switch-page",
            [weak = base::WeakRef<TessarinTerminalPanel>(panel)](GtkNotebook*, GtkWidget* page, guint) {
                auto p = weak.lock();
                if (!p) return;
                // A tool page leaves the record alone: going from shell B to Build and then
                // toggling twice returns to B.
                if (VteTerminal* terminal = shell_of_page(p.get(), page))
                    LAST_SHELL.get(p.get()).terminal.set(terminal);
            });
    };
    return Feature{"terminal", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
