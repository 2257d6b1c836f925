#pragma once
// Language servers in a window: every document the window gets is attached
// to its server through its events (its text is whole, saved, given
// another language, closed), the window takes the servers' requests while
// it was the one used last, its status bar follows the servers, switching
// them off in Preferences stops them, and the Code menu's Restart Language
// Server and Configure Language Servers... commands.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/window/features.h"
#include "ui/window/statusbar.h"

namespace tessarin::ui {

class WindowShell;

Feature language_servers_feature();

// The status bar's field for what the servers say of the document, first
// of the fields that describe it; made on first use.
inline constexpr std::string_view PROBLEMS_FIELD = "problems";
inline constexpr int PROBLEMS_FIELD_RANK = 10;
GtkLabel* problems_label(StatusBar* bar);
// Shows the language server's summary for the document (with a tooltip that
// names how to see every problem), or hides the field when there is none.
void set_problem_summary(StatusBar* bar, const std::optional<std::string>& summary);

// `win.restart-language-server`: the current document's server starts
// again with language_servers.toml and PATH read again.
void restart_language_server(WindowShell& shell);
// `win.configure-language-servers`: opens language_servers.toml, made from
// its commented template when there is none.
void configure_language_servers(WindowShell& shell);

}  // namespace tessarin::ui
