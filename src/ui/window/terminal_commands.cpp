#include "ui/window/terminal_commands.h"

#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

void toggle_terminal(TessarinMainWindow* window) {
    TessarinTerminalPanel* panel = terminal_panel_of(window);
    if (!panel) return;
    GtkWidget* widget = GTK_WIDGET(panel);
    const bool show = !gtk_widget_is_visible(widget);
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
    };
    return Feature{"terminal", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
