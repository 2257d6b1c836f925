#pragma once
// Language servers in a window: every document the window gets is attached
// to its server through its events (its text is whole, saved, given
// another language, closed), the window takes the servers' requests while
// it was the one used last, its status bar follows the servers, switching
// them off in Preferences stops them, and the Code menu's Restart Language
// Server and Configure Language Servers... commands.

#include "ui/window/features.h"

namespace tessarin::ui {

class WindowShell;

Feature language_servers_feature();

// `win.restart-language-server`: the current document's server starts
// again with language_servers.toml and PATH read again.
void restart_language_server(WindowShell& shell);
// `win.configure-language-servers`: opens language_servers.toml, made from
// its commented template when there is none.
void configure_language_servers(WindowShell& shell);

}  // namespace tessarin::ui
