#pragma once
// Commands whose keys pass a widget by: while the keyboard is in the widget
// or inside it, their keys run the command and never reach the widget (a
// terminal's short list of window commands). Kept apart from focused_keys so
// that a widget can name its list without reaching the window.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace tessarin::ui {

// Replaces what was named for `widget` before; detailed action names
// ("win.build").
void let_commands_pass(GtkWidget* widget, std::vector<std::string> commands);

// Whether a widget from `focus` up to, not including, `top` lets one of
// `commands` pass it by.
bool commands_pass_by(GtkWidget* focus, GtkWidget* top, const std::vector<std::string>& commands);

}  // namespace tessarin::ui
